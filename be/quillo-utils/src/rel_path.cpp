/*
 * Reduces relative paths to one spelling, with forward slashes, no empty segments and no slash at
 * either end; joining and logical paths build on it. The segments "." and ".." stay in place for
 * callers to judge.
 */
#include "quillo_utils/rel_path.hpp"

#include "base/text/white_space.hpp"

namespace vnkn_serve::rel_path {

std::string normalize_rel_path(std::string_view path) {
    const std::string_view trimmed = base::text::trim(path);
    std::string out;
    out.reserve(trimmed.size());
    for (char c : trimmed) {
        if (c == '\\') c = '/';
        // An empty output counts like a preceding slash, so leading ones go too: "\a//b/" becomes
        // "a/b".
        if (c == '/' && (out.empty() || out.back() == '/')) continue;
        out.push_back(c);
    }
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

std::string to_logical_path(std::string_view path) {
    std::string out(1, '/');
    out += normalize_rel_path(path);
    return out;
}

std::string_view without_leading_slashes(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    return path;
}

std::string_view without_outer_slashes(std::string_view path) {
    path = without_leading_slashes(path);
    while (path.ends_with('/')) path.remove_suffix(1);
    return path;
}

// A leading slash on the name does not restart the path: "a" and "/b" give "a/b".
std::string join_rel(std::string_view base, std::string_view name) {
    std::string b = normalize_rel_path(base);
    std::string n = normalize_rel_path(name);
    if (b.empty()) return n;
    if (n.empty()) return b;
    b.push_back('/');
    b += n;
    return b;
}

}  // namespace vnkn_serve::rel_path
