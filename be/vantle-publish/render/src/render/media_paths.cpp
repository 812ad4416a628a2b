/*
 * Splits and joins path texts by looking for "/" alone, so dot segments pass through unresolved.
 */
#include "render/media_paths.hpp"

namespace vantle_publish_core::render::media_paths {

namespace {

std::string_view trim_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

}  // namespace

// Leading slashes of `rel` are dropped, so an absolute one still lands below `base`: "a/" and "/b"
// give "a/b".
std::string path_join(std::string_view base, std::string_view rel) {
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    base = trim_trailing_slashes(base);
    if (base.empty()) return std::string(rel);
    if (rel.empty()) return std::string(base);
    std::string out;
    out.reserve(base.size() + 1 + rel.size());
    out.append(base).push_back('/');
    out.append(rel);
    return out;
}

std::optional<std::string> path_parent_str(std::string_view path) {
    // Trailing slashes don't count as a segment: the parent of "a/b/" is "a".
    path = trim_trailing_slashes(path);
    const auto slash = path.rfind('/');
    if (path.empty() || slash == std::string_view::npos) return std::nullopt;
    return std::string(path.substr(0, slash));
}

std::optional<std::string> file_stem(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty()) return std::nullopt;
    const auto dot = name.rfind('.');
    // A leading dot starts a name, not an extension, so ".env" stays whole; "a.tar.gz" gives
    // "a.tar".
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

}  // namespace vantle_publish_core::render::media_paths
