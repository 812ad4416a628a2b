// The rule maps the export driver writes beside the pages: rewrites of scattered pages to their
// storage paths, and redirects of every address ending in a page's id to its current address.

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "export/page_id_pattern.hpp"
#include "vantle_publish_core/export/url_queue.hpp"

namespace vantle_publish_core::export_::url_queue {

namespace {

constexpr std::string_view kRulesTarget = "vantle_publish_core::export::url_queue";

using page_id_pattern::has_page_id;
using page_id_pattern::has_page_id_with_page_number;

// A paged path split from the right at "." into its three last parts: "/t-ab.p2.html" gives
// rest "/t-ab", page "p2", extension "html".
struct PagedPath {
    std::string_view rest;
    std::string_view page;
    std::string_view extension;
};

std::optional<PagedPath> split_paged(std::string_view path) {
    const std::size_t last = path.rfind('.');
    // With the last dot at index 0, last - 1 would wrap around and the second search would cover
    // the whole text. A path with a single dot, such as "/a.html", gives nothing.
    if (last == std::string_view::npos || last == 0) return std::nullopt;
    const std::size_t middle = path.rfind('.', last - 1);
    if (middle == std::string_view::npos) return std::nullopt;
    return PagedPath{path.substr(0, middle), path.substr(middle + 1, last - middle - 1), path.substr(last + 1)};
}

std::vector<std::string> rule_lines(const std::map<std::string, std::string>& rules) {
    std::vector<std::string> lines;
    lines.reserve(rules.size());
    // The map yields its entries sorted by source, so the lines come out in a stable order, each
    // as source, tab, destination and a closing semicolon.
    for (const auto& [source, destination] : rules) lines.push_back(fmt::format("{}\t{};", source, destination));
    return lines;
}

// The address of the page without its leading "/" and its id suffix, when it has the shape the
// redirect rules need.
std::optional<std::string_view> page_stem(std::string_view path, std::string_view id) {
    if (!has_page_id_with_page_number(path)) {
        const std::string suffix = fmt::format("-{}.html", id);
        if (!path.starts_with('/') || !path.ends_with(suffix)) return std::nullopt;
        // For "/t-ab.html" and id "ab" the suffix has 8 of the 10 characters, which leaves "t".
        // The length cannot wrap: the path starts with "/" and the suffix with "-", so they never
        // overlap. The result is a view into the caller's path.
        return path.substr(1, path.size() - 1 - suffix.size());
    }
    auto paged = split_paged(path);
    // The page number and extension are already split off here, so the suffix is only "-ab", and
    // "/t-ab.p2.html" gives "t" as well.
    const std::string suffix = fmt::format("-{}", id);
    if (!paged || !paged->page.starts_with('p') || !paged->rest.starts_with('/') || !paged->rest.ends_with(suffix))
        return std::nullopt;
    return paged->rest.substr(1, paged->rest.size() - 1 - suffix.size());
}

}  // namespace

std::map<std::string, std::string> UrlQueue::get_vercel_rewrite_url_map() const {
    std::map<std::string, std::string> rules;
    for (const auto& [url, meta] : downloaded_)
        if (meta.url_hash_path) rules.insert_or_assign(meta.url_path, *meta.url_hash_path);
    return rules;
}

std::vector<std::string> UrlQueue::get_nginx_rewrite_url_map() const {
    return rule_lines(get_vercel_rewrite_url_map());
}

// Rules are keyed by a pattern built from the id, so pages sharing an id and a kind share one rule
// and the last one visited sets its destination. Id "ab" at "/t-ab.html" gives the pattern
// "~^/.+-ab\.html$" with that path as destination.
std::vector<std::string> UrlQueue::get_nginx_redirect_url_map() const {
    std::map<std::string, std::string> rules;
    for (const auto& [url, meta] : downloaded_) {
        const std::string& path = meta.url_path;
        if (has_page_id_with_page_number(path)) {
            // The plain path stays the destination if the split fails. Otherwise "$1" carries the
            // requested number over, so "/t-ab.p2.html" gives "/t-ab.p$1.html" and one rule serves
            // all pages of the list.
            std::string destination = path;
            if (auto paged = split_paged(path))
                destination = fmt::format("{}.p$1.{}", paged->rest, paged->extension);
            else
                base::log::error(kRulesTarget, "invalid url path, without page param: {}", path);
            rules.insert_or_assign(fmt::format("~^/.+-{}\\.p(\\d+)\\.html$", meta.id), std::move(destination));
        } else if (has_page_id(path)) {
            rules.insert_or_assign(fmt::format("~^/.+-{}\\.html$", meta.id), path);
        }
    }
    return rule_lines(rules);
}

std::map<std::string, std::string> UrlQueue::get_vercel_redirect_url_map() const {
    std::map<std::string, std::string> rules;
    for (const auto& [url, meta] : downloaded_) {
        const std::string& path = meta.url_path;
        const std::string key = meta.page_key();
        auto stem = page_stem(path, meta.id);
        // The stem goes into the pattern below, so a path of another shape gets no rule.
        if (!stem) continue;
        // The page key chooses the kind of rule, while the path decides whether the destination
        // can carry a page number.
        if (has_page_id_with_page_number(key)) {
            auto paged = split_paged(path);
            std::string destination = has_page_id_with_page_number(path) && paged
                                          ? fmt::format("{}.p$page.{}", paged->rest, paged->extension)
                                          : path;
            rules.insert_or_assign(fmt::format("/:path((?!{}).+)-{}.p:page.html", *stem, meta.id),
                                   std::move(destination));
        } else if (has_page_id(key)) {
            // The lookahead keeps the current address from matching its own rule, which would
            // redirect it to itself. For "/t-ab.html" the source is "/:path((?!t).+)-ab.html":
            // "/old-ab.html" matches, while a path starting with "t" does not.
            rules.insert_or_assign(fmt::format("/:path((?!{}).+)-{}.html", *stem, meta.id), path);
        }
    }
    return rules;
}

}  // namespace vantle_publish_core::export_::url_queue
