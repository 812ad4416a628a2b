/*
 * Builds the record that describes an exported page from its URL: the decoded path, the query as a
 * map and, for some pages, a storage path scattered by a hash of the page name. The path and the
 * query have to be filled in before the storage path is worked out, as it is derived from both.
 * When there is a storage path, the page key is taken from it instead of the URL path.
 */
#include "vantle_publish_core/export/link_meta.hpp"

#include <fmt/format.h>

#include "base/urlencode/urlencode.hpp"
#include "base/utils/utils.hpp"

namespace vantle_publish_core::export_::link_meta {

namespace form = base::json::form;

namespace {

// The scattered storage path of a page asked for with the query key "__sh".
base::Result<std::optional<std::string>> hash_path(const base::url::Url& url, const std::string& url_path,
                                                   const std::map<std::string, std::string>& query) {
    // Folder and index pages keep their plain path even when the key is there: "/docs/?__sh=1"
    // gets no hash path.
    if (url_path.ends_with("/index.html") || url_path.ends_with('/') || !query.contains("__sh")) return std::nullopt;
    const std::size_t slash = url_path.rfind('/');
    // Without a "/" there is no folder to split off, so this is an error and not just a page
    // without a hash path.
    if (slash == std::string::npos) return base::err::fail(fmt::format("invalid url path: {}", url.href()));
    return hashed_page_path(std::string_view(url_path).substr(0, slash), std::string_view(url_path).substr(slash + 1));
}

}  // namespace

std::string hashed_page_path(std::string_view folder, std::string_view name) {
    // The digest covers the name alone, not the folder. If it begins with "3fa2", "/docs" and
    // "a.html" give "/docs/3f/a2/a.html".
    const std::string digest = base::utils::sha256(name);
    return fmt::format("{}/{}/{}/{}", folder, digest.substr(0, 2), digest.substr(2, 2), name);
}

base::Result<LinkMeta> LinkMeta::try_from_url(const base::url::Url& url, std::string id, std::string title,
                                              std::string template_path) {
    LinkMeta meta{.id = std::move(id),
                  .url_path = base::urlencode::urldecode(url.path()),
                  .title = std::move(title),
                  .template_path = std::move(template_path)};
    // A repeated key keeps its last value: "a=1&a=2" leaves a=2.
    for (auto& [key, value] : url.query_pairs()) meta.query_pairs.insert_or_assign(std::move(key), std::move(value));
    auto stored = hash_path(url, meta.url_path, meta.query_pairs);
    if (!stored) return std::unexpected(std::move(stored.error()));
    meta.url_hash_path = std::move(*stored);
    return meta;
}

std::set<QueryPair> LinkMeta::query_string_pairs() const {
    return std::set<QueryPair>(query_pairs.begin(), query_pairs.end());
}

std::string LinkMeta::page_key() const {
    // The view points into a member, so nothing is copied until the return. "/docs/index.html" and
    // "/docs/" both give the key "/docs/".
    std::string_view key = url_hash_path ? *url_hash_path : url_path;
    while (key.ends_with("index.html")) key.remove_suffix(std::string_view("index.html").size());
    return std::string(key);
}

const form::Record<LinkMeta>& form_record(std::type_identity<LinkMeta>) {
    // Built on the first call and shared by later ones, so the returned reference stays valid.
    static const form::Record<LinkMeta> record{
        "LinkMeta",
        {
            form::required<&LinkMeta::id>("id"),
            form::required<&LinkMeta::url_path>("url_path"),
            form::optional<&LinkMeta::url_hash_path>("url_hash_path").omit_empty(),
            form::required<&LinkMeta::query_pairs>("query_pairs"),
            form::required<&LinkMeta::title>("title"),
            form::required<&LinkMeta::template_path>("template_path"),
        }};
    return record;
}

}  // namespace vantle_publish_core::export_::link_meta
