/*
 * Decides from the names in a path whether the index or the watcher leaves it out. Both rules
 * split the native text with path_components and stop at the first name that matches, but they
 * differ on "__" names, letter case and invalid UTF-8.
 */
#include "vantle_publish/ignore.hpp"

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "vantle_publish/path_components.hpp"

namespace vantle_publish::ignore {
namespace {

bool index_component_ignored(std::string_view name) {
    // Invalid UTF-8 is passed over before the dot rule, so ".\xff" is not ignored here.
    if (name.empty() || !base::text::is_valid_utf8(name)) return false;
    if (name.starts_with('.')) return true;
    if (name.size() == 1) return false;
    return name.starts_with("__") || name == "node_modules" || name == "dist";
}

}  // namespace

bool index_ignore(const std::filesystem::path& path) {
    for (const auto name : path_components(path.native())) {
        if (index_component_ignored(name)) return true;
    }
    return false;
}

bool notify_ignore(const std::filesystem::path& path) {
    const auto components = path_components(path.native());
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string_view name = components[i];
        if (name.empty()) continue;
        if (name.starts_with('.') || name == "node_modules" || name == "dist") return true;
        // The two names must be adjacent: "__vantle/x/cache" does not match. The bound check
        // covers "__vantle" as the last name.
        if (base::text::eq_ignore_ascii_case(name, "__vantle") && i + 1 < components.size() &&
            base::text::eq_ignore_ascii_case(components[i + 1], "cache")) {
            return true;
        }
    }
    return false;
}

}  // namespace vantle_publish::ignore
