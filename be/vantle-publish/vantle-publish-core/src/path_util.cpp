/*
 * Brings relative and logical paths to one spelling, with white space trimmed at the ends,
 * backslashes turned into slashes, runs of slashes collapsed and none left at the end; the logical
 * form is that result behind one slash, so an empty path becomes "/".
 */
#include "vantle_publish_core/path_util.hpp"

#include "base/text/white_space.hpp"

namespace vantle_publish_core::path_util {

std::string normalize_work_rel_path(std::string_view path) {
    std::string_view trimmed = base::text::trim(path);
    std::string out;
    out.reserve(trimmed.size());
    for (char c : trimmed) {
        if (c == '\\') c = '/';
        // An empty `out` counts like a preceding slash, which drops leading ones: "\a//b/" ends as
        // "a/b".
        if (c == '/' && (out.empty() || out.back() == '/')) continue;
        out += c;
    }
    while (out.ends_with('/')) out.pop_back();
    return out;
}

std::string work_rel_from_os_rel(std::string_view path) { return normalize_work_rel_path(path); }

std::string normalize_logical_path(std::string_view path) { return "/" + normalize_work_rel_path(path); }

std::string logical_path_from_os_rel(std::string_view path) { return normalize_logical_path(path); }

}  // namespace vantle_publish_core::path_util
