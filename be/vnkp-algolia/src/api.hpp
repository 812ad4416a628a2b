#pragma once
// The four REST calls of a push, each with a fresh client and a 5-second limit for the whole
// exchange. Every request carries the application id and the admin key as headers; redirects
// are not followed, so the key reaches no other host.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "types.hpp"

namespace vnkp_algolia::api {

// Names the base URL that replaces the service's write host (tests, outside checks).
inline constexpr const char* kBaseUrlVariable = "VANTLE_ALGOLIA_BASE_URL";

// Where the requests of one push go, and the credentials they carry.
struct Endpoint {
    // "https://{app_id}.algolia.net", or the variable's URL; no trailing "/".
    std::string base_url;
    types::AlgoliaCredentials credentials;
};

// The endpoint of the credentials' application id, reading kBaseUrlVariable now (set and not
// empty: it replaces the write host).
Endpoint endpoint(types::AlgoliaCredentials credentials);

// base_url + "/1/indexes/{index}" + rest, the index name percent-encoded as one path segment.
std::string index_url(const Endpoint& endpoint, std::string_view index_name, std::string_view rest = {});

// The settings object, keys in alphabetical order; `languages` as both language lists.
std::string settings_body(const std::vector<std::string>& languages);

// Each succeeds on its one status (200, 201 for the post). Errors: on no answer "clear index:
// {}", "deleteByQuery index: {}", "init index settings: {}" (index name) and "post index doc,
// page: {}, algolia: {}" (link, request URL) over the transport error; on another status
// "failed to clear index {}: {}", "failed to deleteByQuery index {}: {}", "failed to set index
// settings for {}: {}" (index name, body) and "failed to post doc for page {} to {}: {}" (link,
// index name, body). Every body, logged or in an error, has the admin key and the values of the
// "X-Algolia-API-Key" and "Authorization" names it echoes written "[redacted]".
base::Result<void> clear_index(const Endpoint& endpoint, std::string_view index_name);
base::Result<void> delete_by(const Endpoint& endpoint, std::string_view index_name, std::string_view filters);
base::Result<void> init_index_settings(const Endpoint& endpoint, std::string_view index_name,
                                       const std::vector<std::string>& languages);
base::Result<void> post_index_doc(const Endpoint& endpoint, std::string_view index_name, const types::IndexDoc& doc);

}  // namespace vnkp_algolia::api
