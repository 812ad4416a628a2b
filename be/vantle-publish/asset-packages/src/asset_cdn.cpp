/*
 * Turns the two environment variables into checked base URLs, lists the ones that are set, and
 * decides whether a package URL may be fetched. Settings start in asset_cdn_from_environment,
 * which validates each variable on its own; configured_cdn_bases and is_on_cdn_origin then take
 * them as plain arguments. Both trim their inputs again, so settings built by hand work too.
 * Nothing is kept between calls.
 */
#include "vantle_publish_core/asset_cdn.hpp"

#include <cstdlib>
#include <string_view>

#include "base/text/white_space.hpp"
#include "base/url/url.hpp"

namespace vantle_publish_core {
namespace {

// The base named by `variable`, checked; empty when the variable is unset or empty.
base::Result<std::string> base_from_variable(const char* variable) {
    const char* set = std::getenv(variable);
    const std::string_view raw = set ? set : "";
    if (raw.empty()) return std::string();
    auto refuse = [&](const std::string& why) {
        return base::err::fail(std::string(variable) + ": " + why + ": `" + std::string(raw) +
                               "`; the asset CDN base must be an https:// URL or an http:// URL on a loopback host");
    };
    const std::string_view value = base::text::trim(raw);
    // Unset and empty mean "no base", but a value of white space alone is an error.
    if (value.empty()) return refuse("blank");
    auto url = base::url::Url::parse(value);
    if (!url) return refuse("not a URL: " + url.error().message());
    if (url->scheme() == "http") {
        if (!url->is_loopback())
            return refuse("http host " + std::string(url->host().value_or("")) + " is not loopback");
    } else if (url->scheme() != "https") {
        return refuse("scheme " + url->scheme() + " not allowed");
    }
    // The text as written is kept, not the parsed form; a value ending in "/a//" is kept ending in
    // "/a".
    std::string_view kept = value;
    while (kept.ends_with('/')) kept.remove_suffix(1);
    return std::string(kept);
}

}  // namespace

base::Result<std::vector<std::string>> configured_cdn_bases(const AssetCdnSettings& cdn) {
    std::vector<std::string> bases;
    for (const std::string& base : {cdn.primary_base_url, cdn.fallback_base_url}) {
        std::string_view trimmed = base::text::trim(base);
        while (trimmed.ends_with('/')) {
            trimmed.remove_suffix(1);
        }
        // An empty base is dropped here, so one configured base is enough and the fallback can
        // stand alone.
        if (!trimmed.empty()) {
            bases.emplace_back(trimmed);
        }
    }
    if (bases.empty()) {
        return base::err::fail(std::string("asset CDN not configured: ") + kPrimaryBaseVariable + " and " +
                               kFallbackBaseVariable + " are empty");
    }
    return bases;
}

bool is_on_cdn_origin(const AssetCdnSettings& cdn, std::string_view url, std::string_view metadata_url) {
    auto parsed = base::url::Url::parse(base::text::trim(url));
    if (!parsed || !parsed->username().empty() || !parsed->password().empty()) return false;
    // An empty or unparsable base matches nothing. Only origins are compared, so a URL under a
    // different path of the same host passes.
    auto same = [&](std::string_view base) {
        auto origin = base::url::Url::parse(base::text::trim(base));
        return origin && base::url::same_origin(*parsed, *origin);
    };
    return same(cdn.primary_base_url) || same(cdn.fallback_base_url) || same(metadata_url);
}

base::Result<AssetCdnSettings> asset_cdn_from_environment() {
    auto primary = base_from_variable(kPrimaryBaseVariable);
    // The first refusal ends the read, so a bad primary hides a bad fallback.
    if (!primary) return std::unexpected(std::move(primary.error()));
    auto fallback = base_from_variable(kFallbackBaseVariable);
    if (!fallback) return std::unexpected(std::move(fallback.error()));
    return AssetCdnSettings{std::move(*primary), std::move(*fallback)};
}

}  // namespace vantle_publish_core
