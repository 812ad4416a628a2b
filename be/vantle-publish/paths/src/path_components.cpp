/*
 * Splits a path's text at "/" into views of that text, which must outlive the returned list.
 */
#include "vantle_publish/path_components.hpp"

namespace vantle_publish::ignore {

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t at = 0;
    if (path.starts_with('/')) {
        components.push_back(path.substr(0, 1));
        at = 1;
    }
    const bool relative = at == 0;
    while (at < path.size()) {
        const auto slash = path.find('/', at);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view name = path.substr(at, end - at);
        // A "." is kept only at the front of a relative path: "./a" gives "." and "a", "/./a"
        // gives "/" and "a".
        const bool leading = relative && components.empty();
        if (!name.empty() && (name != "." || leading)) components.push_back(name);
        at = end + 1;
    }
    return components;
}

}  // namespace vantle_publish::ignore
