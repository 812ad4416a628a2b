/*
 * Takes a site's configuration through to a finished push. The export hook parses the section,
 * checks what a push needs and resolves the credentials; push_dist then resets the index on a
 * blocking thread and walks the export folder. The reset has to finish before the walk starts,
 * because it deletes the records in scope that the walk writes anew. Configuration and credentials
 * are passed by value from step to step, and one shared endpoint serves both the reset and the
 * walk.
 */
#include "config.hpp"

#include <cstdlib>
#include <memory>

#include "base/async/runtime.hpp"
#include "base/json/form.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "walk.hpp"

namespace vnkp_algolia::config {

namespace {

namespace form = base::json::form;
namespace json = base::json;

constexpr std::string_view kTarget = "vnkp_algolia::config";

// The section as configured: every field but the switch is converted by its own reader after
// the form has read it.
struct Section {
    bool push_on_export = false;
    json::Value app_id;
    json::Value api_key;
    json::Value admin_key;
    json::Value index_name;
    json::Value site;
    json::Value channel;
    json::Value url_base;
    json::Value body_selector;
    json::Value title_selector;
    json::Value languages;
};

// Each key is declared as defaulted, so a section may leave out any of them. The record is a
// function-local static: built on first use, with initialisation that is thread-safe by the
// language.
const form::Record<Section>& form_record(std::type_identity<Section>) {
    static const form::Record<Section> record{"AlgoliaConfig",
                                              {
                                                  form::defaulted<&Section::push_on_export>("push_on_export"),
                                                  form::defaulted<&Section::app_id>("app_id"),
                                                  form::defaulted<&Section::api_key>("api_key"),
                                                  form::defaulted<&Section::admin_key>("admin_key"),
                                                  form::defaulted<&Section::index_name>("index_name"),
                                                  form::defaulted<&Section::site>("site"),
                                                  form::defaulted<&Section::channel>("channel"),
                                                  form::defaulted<&Section::url_base>("url_base"),
                                                  form::defaulted<&Section::body_selector>("body_selector"),
                                                  form::defaulted<&Section::title_selector>("title_selector"),
                                                  form::defaulted<&Section::languages>("languages"),
                                              }};
    return record;
}

}  // namespace

// The "algolia" key wins over "algolia_search"; when both exist and the first cannot be read, the
// second is not tried. A missing section and an unreadable one both give none, so the caller
// cannot tell them apart.
std::optional<AlgoliaConfig> parse_algolia_config(const json::Value& site_config) {
    const json::Value* section = site_config.find("algolia");
    if (!section) section = site_config.find("algolia_search");
    if (!section) return std::nullopt;
    auto read = form::from_value<Section>(*section);
    if (!read) return std::nullopt;
    // Designated initialisers must follow the declaration order of AlgoliaConfig, so a new field
    // has to be added at the matching place.
    return AlgoliaConfig{
        .push_on_export = read->push_on_export,
        .app_id = types::value_to_config_str(read->app_id),
        .api_key = types::value_to_config_str(read->api_key),
        .admin_key = types::deserialize_optional_str(read->admin_key),
        .index_name = types::value_to_config_str(read->index_name),
        .site = types::deserialize_optional_str(read->site),
        .channel = types::deserialize_optional_str(read->channel),
        .url_base = types::deserialize_optional_str(read->url_base),
        .body_selector = types::deserialize_body_selector(read->body_selector),
        .title_selector = types::deserialize_optional_str(read->title_selector),
        .languages = types::deserialize_languages(read->languages),
    };
}

// The ranges are compared by hand instead of with isalnum, so the locale has no say and bytes
// above 127 are refused. "AB12" passes; "a.b" and "a/b" do not, since they would change the host
// or path of the URL built from the id.
bool is_valid_app_id(std::string_view app_id) {
    const auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return !app_id.empty() && std::ranges::all_of(app_id, alnum);
}

// The section's own key takes precedence, and the environment is read only when it has none. The
// section's `api_key` is never a substitute for the admin key.
std::optional<types::AlgoliaCredentials> resolve_credentials(const AlgoliaConfig& config) {
    if (!is_valid_app_id(config.app_id)) return std::nullopt;
    if (config.admin_key) return types::AlgoliaCredentials{config.app_id, *config.admin_key};
    const char* key = std::getenv(kAdminKeyVariable);
    if (!key || !*key || !base::text::is_valid_utf8(key)) return std::nullopt;
    return types::AlgoliaCredentials{config.app_id, key};
}

std::string scope_filters(const AlgoliaConfig& config) {
    std::string filters;
    if (config.site) filters = "site:" + *config.site;
    // With site "docs" and channel "web" the result is "site:docs AND channel:web"; with the
    // channel alone `filters` is still empty here, so the joining " AND " is dropped and
    // "channel:web" remains.
    if (config.channel) filters += (filters.empty() ? "channel:" : " AND channel:") + *config.channel;
    return filters;
}

// Both calls block, so this must not run on a coroutine's thread; push_dist hands it to
// spawn_blocking. With a scope set, records of other sites or channels in the index stay, but the
// settings written afterwards apply to the whole index. A failed clear returns before the settings
// are touched.
base::Result<void> reset_index(const AlgoliaConfig& config, const api::Endpoint& endpoint) {
    const std::string filters = scope_filters(config);
    auto cleared = filters.empty() ? api::clear_index(endpoint, config.index_name)
                                   : api::delete_by(endpoint, config.index_name, filters);
    if (!cleared) return cleared;
    return api::init_index_settings(endpoint, config.index_name, config.languages);
}

boost::asio::awaitable<base::Result<PushSummary>> push_dist(base::async::Runtime& runtime, AlgoliaConfig config,
                                                           types::AlgoliaCredentials credentials, std::string dist_dir,
                                                           std::optional<std::string> failed_cache_path) {
    // Shared and const, because the blocking task and the walk each hold the endpoint beyond a
    // single statement of this coroutine.
    auto endpoint = std::make_shared<const api::Endpoint>(api::endpoint(std::move(credentials)));
    // The configuration is copied into the task, not moved, since its fields are still needed
    // below for the walk options.
    auto reset = [config, endpoint] { return reset_index(config, *endpoint); };
    auto done = co_await runtime.spawn_blocking(std::move(reset));
    // Two layers of result: the outer one tells whether the blocking task ran to its end, the
    // inner one whether the reset itself succeeded.
    if (!done) co_return std::unexpected(std::move(done.error()));
    if (!*done) co_return std::unexpected(std::move(done->error()));
    if (!config.url_base) co_return base::err::fail("config.algolia.url_base is required for walk");
    // The reset is over and had its own copy, so the fields can be moved out; `config` must not be
    // read after this.
    auto options = std::make_shared<const walk::WalkOptions>(walk::WalkOptions{
        .index_name = std::move(config.index_name),
        .dist_dir = std::move(dist_dir),
        .url_base = std::move(*config.url_base),
        .body_selector = std::move(config.body_selector),
        .title_selector = std::move(config.title_selector),
        .site = std::move(config.site),
        .channel = std::move(config.channel),
        .failed_cache_path = std::move(failed_cache_path),
    });
    co_return co_await walk::walk_dist(runtime, std::move(options), std::move(endpoint));
}

// None means that no push was made, an error that one was started and failed, a value that the
// walk came to its end. The arguments are taken by value so that the coroutine frame owns them
// across suspensions; `runtime` is a reference and must outlive the push.
boost::asio::awaitable<base::Result<std::optional<PushSummary>>> try_push_dist_after_export(
    base::async::Runtime& runtime, json::Value site_config, std::string dist_dir, std::string failed_cache_path) {
    auto config = parse_algolia_config(site_config);
    // No section, or the switch turned off, is an ordinary case and is skipped without a log line;
    // the skips below are reported.
    if (!config || !config->push_on_export) co_return std::nullopt;
    if (config->index_name.empty()) {
        base::log::warn(kTarget, "config.algolia.push_on_export but index_name is empty; skip algolia push");
        co_return std::nullopt;
    }
    // Caught before push_dist, so that a missing `url_base` skips the push while the index is
    // still untouched.
    if (!config->url_base) {
        base::log::warn(kTarget, "config.algolia.push_on_export but url_base is missing; skip algolia push");
        co_return std::nullopt;
    }
    // resolve_credentials would refuse a malformed id too, but it returns none without a reason;
    // this check gives the case a message of its own.
    if (!config->app_id.empty() && !is_valid_app_id(config->app_id)) {
        base::log::error(kTarget, "config.algolia.app_id must be ASCII letters and digits only; skip algolia push");
        co_return std::nullopt;
    }
    auto credentials = resolve_credentials(*config);
    if (!credentials) {
        base::log::error(kTarget,
                         "config.algolia.push_on_export but admin_key and ALGOLIA_ADMIN_KEY are both empty; skip "
                         "algolia push");
        co_return std::nullopt;
    }
    auto pushed = co_await push_dist(runtime, std::move(*config), std::move(*credentials), std::move(dist_dir),
                                     std::move(failed_cache_path));
    if (!pushed) co_return std::unexpected(std::move(pushed.error()));
    co_return std::optional<PushSummary>(*pushed);
}

}  // namespace vnkp_algolia::config
