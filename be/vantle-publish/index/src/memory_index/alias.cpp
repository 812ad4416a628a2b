/*
 * Reads a post's alternative URLs and names from its meta object. `permalink` and `url_alias`
 * become pairs of URL and target, while `aliases` becomes a list of trimmed, lower-cased keys.
 * Values of an unexpected type are skipped without an error, and duplicates are kept.
 */
#include "vantle_publish_core/memory_index/alias.hpp"

#include <optional>

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish_core::memory_index::alias {
namespace {

// The result is a view into the argument's text; a string of slashes alone gives an empty view.
std::string_view strip_slashes(std::string_view s) {
    while (s.starts_with('/')) s.remove_prefix(1);
    while (s.ends_with('/')) s.remove_suffix(1);
    return s;
}

// An unsigned number is accepted as well as a string, so 42 gives "42" and "/a/b/" gives "a/b".
std::optional<std::string> permalink_of(const base::json::Value& v) {
    if (v.is_string()) return std::string(strip_slashes(v.as_string()));
    if (v.is_u64()) return std::to_string(v.as_u64());
    return std::nullopt;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> extract_aliases_from_meta(const base::json::Object& meta,
                                                                           std::string_view target,
                                                                           std::string_view base_prefix) {
    // Trailing slashes go because one is added when joining: "/x/" and "b" give "/x/b".
    std::string_view prefix = base_prefix;
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    std::vector<std::pair<std::string, std::string>> out;
    if (auto it = meta.find("permalink"); it != meta.end()) {
        // A permalink sits at the site root, without the base prefix. One made only of slashes is
        // dropped, as it would claim "/".
        if (auto link = permalink_of(it->second); link && !link->empty()) out.emplace_back("/" + *link, target);
    }
    if (auto it = meta.find("url_alias"); it != meta.end() && it->second.is_array()) {
        const auto& items = it->second.as_array();
        // One entry that is not a string discards the whole list, unlike `aliases` below, where
        // only that entry is skipped.
        bool all_strings = true;
        for (const auto& item : items) all_strings = all_strings && item.is_string();
        if (all_strings) {
            for (const auto& item : items) {
                const std::string& s = item.as_string();
                // An empty entry names nothing; kept it would become the site root.
                if (s.empty()) continue;
                // An entry with a leading slash is taken as a complete path and gets no prefix.
                if (s.starts_with('/'))
                    out.emplace_back(s, target);
                else
                    out.emplace_back(std::string(prefix) + "/" + s, target);
            }
        }
    }
    return out;
}

std::vector<std::string> meta_alias_keys_from_meta(const base::json::Object& meta) {
    std::vector<std::string> out;
    auto it = meta.find("aliases");
    if (it == meta.end() || !it->second.is_array()) return out;
    for (const auto& item : it->second.as_array()) {
        if (!item.is_string()) continue;
        std::string key = base::text::to_lower(base::text::trim(item.as_string()));
        if (!key.empty()) out.push_back(std::move(key));
    }
    return out;
}

}  // namespace vantle_publish_core::memory_index::alias
