#pragma once
// The steps of a push below its trigger: the credentials in effect, the reset of the index and
// the push of an export folder.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "api.hpp"
#include "base/err/error.hpp"
#include "types.hpp"
#include "vnkp_algolia/config.hpp"

namespace vnkp_algolia::config {

// Names the admin key when the section holds none.
inline constexpr const char* kAdminKeyVariable = "ALGOLIA_ADMIN_KEY";

// Whether the application id is ASCII letters and digits only (so it names a host and nothing
// more); an empty one is not.
bool is_valid_app_id(std::string_view app_id);

// None when `app_id` is empty or not valid, or when no admin key is found: the section's
// `admin_key`, else ALGOLIA_ADMIN_KEY read now (unset, empty or not UTF-8: none).
std::optional<types::AlgoliaCredentials> resolve_credentials(const AlgoliaConfig& config);

// "site:{}" and "channel:{}" for those configured, joined by " AND "; empty when neither is.
std::string scope_filters(const AlgoliaConfig& config);

// Clears the index (all of it when neither site nor channel is set, else their records), then
// writes its settings.
base::Result<void> reset_index(const AlgoliaConfig& config, const api::Endpoint& endpoint);

// The reset, then the walk of `dist_dir`. Error: "config.algolia.url_base is required for walk".
boost::asio::awaitable<base::Result<PushSummary>> push_dist(base::async::Runtime& runtime, AlgoliaConfig config,
                                                           types::AlgoliaCredentials credentials, std::string dist_dir,
                                                           std::optional<std::string> failed_cache_path);

}  // namespace vnkp_algolia::config
