/*
 * Tells whether a relative path is one of two fixed folders or lies inside one.
 */
#include "service_paths.hpp"

#include <string>

namespace vnkn_serve::git::paths {

bool is_vantle_noise_path(std::string_view rel_in) {
    std::string rel = normalize_rel_path(rel_in);
    if (rel.empty()) return false;
    for (std::string_view prefix : {std::string_view("__vantle/dist"), std::string_view("__vantle/cache")}) {
        // "__vantle/dist/x" matches, "__vantle/distro" does not: the prefix must end at a slash.
        if (rel == prefix || (rel.size() > prefix.size() && rel.starts_with(prefix) && rel[prefix.size()] == '/'))
            return true;
    }
    return false;
}

}  // namespace vnkn_serve::git::paths
