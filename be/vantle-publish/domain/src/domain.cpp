/*
 * Holds the rules for page file names, index pages, post list directories and default tag
 * exclusion. File naming relies on the index test, which looks at both the slug and the stem of
 * the logical path. Directory resolution is purely textual: it joins, normalizes and rejects paths
 * that climb above the root, and returns failures as messages instead of throwing them.
 */
#include "vantle_publish_core/domain.hpp"

#include <algorithm>

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish_core::domain {
namespace {

void replace_backslashes(std::string& s) { std::replace(s.begin(), s.end(), '\\', '/'); }

std::string_view last_segment(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Only the last extension is cut, so "a.tar.gz" gives "a.tar". A leading dot does not start an
// extension, so ".env" stays whole.
std::string_view cut_extension(std::string_view name) {
    auto dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// Keys already in the target win, because try_emplace leaves existing entries alone; the page only
// fills the gaps.
void ResolvedPage::compose_query(base::json::Object& target) const {
    if (!url_query) return;
    for (const auto& [key, value] : *url_query) target.try_emplace(key, value);
}

// Slug "hello" with id "42" gives "hello-42", or "hello" without the suffix. Index pages are named
// "index" and get no id even when the suffix is on.
std::string compose_url_file_name(std::string_view slug, std::string_view id, std::string_view logical_path,
                                  bool url_id_suffix) {
    if (is_dir_index_url_stem(slug, logical_path)) return "index";
    std::string out(slug);
    if (url_id_suffix) {
        out += '-';
        out += id;
    }
    return out;
}

bool is_dir_index_stem_name(std::string_view name) {
    return base::text::eq_ignore_ascii_case(name, "index") || base::text::eq_ignore_ascii_case(name, "_index");
}

// Either side is enough: slug "welcome" with path "/docs/_index.md" counts as an index, because
// the path stem is "_index".
bool is_dir_index_url_stem(std::string_view stem, std::string_view path) {
    if (is_dir_index_stem_name(stem)) return true;
    auto stem_of_path = file_stem_from_logical_path(path);
    return stem_of_path && is_dir_index_stem_name(*stem_of_path);
}

// A path that ends in a slash has no file name and gives nullopt. The result is a view into path
// and must not outlive it.
std::optional<std::string_view> file_stem_from_logical_path(std::string_view path) {
    std::string_view name = last_segment(path);
    if (name.empty()) return std::nullopt;
    return cut_extension(name);
}

// Resolves "../b" against "/a/c/" to "/a/b/": the joined path is "/a/c/../b", where ".." removes c
// before b is added. A relative dir needs a non-blank current_dir, and success always yields a
// path with a slash at both ends.
std::expected<std::string, std::string> resolve_posts_list_dir(std::string_view dir,
                                                               std::optional<std::string_view> current_dir) {
    const std::string_view trimmed = base::text::trim(dir);
    if (trimmed.empty()) return std::unexpected(std::string("dir must not be empty"));
    std::string candidate;
    if (trimmed.starts_with('/')) {
        candidate = trimmed;
    } else if (current_dir && !base::text::trim(*current_dir).empty()) {
        std::string base(base::text::trim(*current_dir));
        // Backslashes are converted before the trailing slashes are stripped, so a base ending in
        // a backslash is cleaned as well. A base of "/" shrinks to empty, and the join below puts
        // the leading slash back.
        replace_backslashes(base);
        while (base.ends_with('/')) base.pop_back();
        std::string_view rel = trimmed;
        while (rel.starts_with('/')) rel.remove_prefix(1);
        candidate = base + "/" + std::string(rel);
    } else {
        return std::unexpected("relative dir `" + std::string(trimmed) +
                               "` requires current page post context (__post.dir)");
    }
    replace_backslashes(candidate);
    auto outside = [&](std::string inner) {
        return std::unexpected("dir `" + std::string(dir) + "` resolved outside content root: " + inner);
    };
    // Reached when the current directory itself lacks a leading slash, as with "docs" and "x"
    // giving "docs/x".
    if (!candidate.starts_with('/')) {
        return outside("logical dir must be absolute after resolve: `" + candidate + "`");
    }
    // The parts are views into candidate, so candidate must not change from here on.
    std::vector<std::string_view> kept;
    std::string_view rest = candidate;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // The check runs at each step, so "/../a/b" fails although later parts would go down
            // again.
            if (kept.empty()) return outside("path escapes content root: `" + candidate + "`");
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out = "/";
    for (auto part : kept) {
        out += part;
        out += '/';
    }
    return out;
}

// With apply_default the result is always a list that contains "private", added only if missing:
// ["draft"] becomes ["draft", "private"]. Without it, an empty list and no list both become
// nullopt.
std::optional<std::vector<std::string>> merge_exclude_tags(std::optional<std::vector<std::string>> exclude_tags,
                                                           bool apply_default) {
    if (apply_default) {
        std::vector<std::string> out = exclude_tags ? std::move(*exclude_tags) : std::vector<std::string>{};
        if (std::find(out.begin(), out.end(), "private") == out.end()) out.emplace_back("private");
        return out;
    }
    if (exclude_tags && !exclude_tags->empty()) return exclude_tags;
    return std::nullopt;
}

std::vector<std::string> index_default_exclude_tags() { return {"private"}; }

}  // namespace vantle_publish_core::domain
