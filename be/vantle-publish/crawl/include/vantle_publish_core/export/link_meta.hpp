#pragma once
// One page fetched by a static export: where it was requested and where its file goes, its
// title and the page headers of the preview server. Also the row of `publish_map.json`.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/err/error.hpp"
#include "base/json/form.hpp"
#include "base/url/url.hpp"

namespace vantle_publish_core::export_::link_meta {

using QueryPair = std::pair<std::string, std::string>;

struct LinkMeta {
    std::string id;             // the header `x-page-id`; empty when absent
    std::string url_path;       // the requested path, percent-decoded
    std::string title;          // text of the first element the title selector matches
    std::string template_path;  // the header `x-template-path`; empty when absent
    // Where the page's file goes when it asked for scattered storage (query key "__sh"):
    // "{folder}/{h[0..2]}/{h[2..4]}/{name}", h the SHA-256 of the file name.
    std::optional<std::string> url_hash_path{};
    // The requested query, form-decoded; a later pair of a key replaces an earlier one.
    std::map<std::string, std::string> query_pairs{};

    // The page of `url`: "invalid url path: {url}" when a scattered page's path has no "/".
    static base::Result<LinkMeta> try_from_url(const base::url::Url& url, std::string id, std::string title,
                                               std::string template_path);

    // The query as a set of pairs (what repeats of a page are compared by).
    std::set<QueryPair> query_string_pairs() const;
    // The storage path with every trailing "index.html" cut off, so /a/ and /a/index.html have one key.
    std::string page_key() const;

    bool operator==(const LinkMeta&) const = default;
};

// Where scattered storage keeps the page `name` of `folder`: "{folder}/{h[0..2]}/{h[2..4]}/{name}",
// h the SHA-256 of `name` in lower-case hexadecimal. The dist file server looks pages up there.
std::string hashed_page_path(std::string_view folder, std::string_view name);

// JSON keys in this order: "id", "url_path", "url_hash_path" (left out when absent),
// "query_pairs", "title", "template_path".
const base::json::form::Record<LinkMeta>& form_record(std::type_identity<LinkMeta>);

}  // namespace vantle_publish_core::export_::link_meta
