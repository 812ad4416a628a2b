/*
 * Brings relative, logical and URL paths to a uniform spelling. Relative and logical paths share
 * one routine and differ only in the lead, empty or "/", which stays even when the path is empty.
 * URL paths go through a gentler routine that leaves backslashes and inner double slashes alone.
 */
#include "vantle_publish_core/path_util.hpp"

#include "base/text/white_space.hpp"

namespace vantle_publish_core::path_util {

namespace {

// `lead` followed by the trimmed path with "/" for "\\", without empty components or a trailing
// separator, made in one block.
std::string normalized_after(std::string_view lead, std::string_view path) {
    const std::string_view trimmed = base::text::trim(path);
    std::string out;
    out.reserve(lead.size() + trimmed.size());
    out += lead;
    for (char c : trimmed) {
        if (c == '\\') c = '/';
        // A separator right after the lead or another separator is dropped, so a\b//c/ is a/b/c/
        // after this loop and the next one removes the last slash.
        if (c == '/' && (out.size() == lead.size() || out.back() == '/')) continue;
        out += c;
    }
    while (out.size() > lead.size() && out.ends_with('/')) out.pop_back();
    return out;
}

}  // namespace

std::string normalize_work_rel_path(std::string_view path) { return normalized_after("", path); }

std::string work_rel_from_os_rel(std::string_view path) { return normalize_work_rel_path(path); }

std::string normalize_logical_path(std::string_view path) { return normalized_after("/", path); }

std::string logical_path_from_os_rel(std::string_view path) { return normalize_logical_path(path); }

std::pair<std::string, std::optional<std::string>> split_url_path_and_fragment(std::string_view url) {
    const auto hash = url.find('#');
    if (hash == std::string_view::npos) return {std::string(url), std::nullopt};
    std::optional<std::string> fragment;
    // A bare trailing # gives no fragment; a second # stays in the fragment.
    if (hash + 1 < url.size()) fragment = std::string(url.substr(hash + 1));
    return {std::string(url.substr(0, hash)), std::move(fragment)};
}

std::string normalize_url_path(std::string_view path) {
    std::string out(base::text::trim(path));
    // Blank input becomes "/", which the size check below preserves.
    if (!out.starts_with('/')) out.insert(out.begin(), '/');
    while (out.size() > 1 && out.ends_with('/')) out.pop_back();
    return out;
}

}  // namespace vantle_publish_core::path_util
