#pragma once
// The two base URLs of the asset CDN (no trailing "/"), always tried primary first. Both are
// settings without built-in values; the service reads them once at start from its environment.

#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"

namespace vantle_publish_core {

// The environment variables of the two bases.
inline constexpr const char* kPrimaryBaseVariable = "QUILLO_ASSET_CDN_PRIMARY";
inline constexpr const char* kFallbackBaseVariable = "QUILLO_ASSET_CDN_FALLBACK";

struct AssetCdnSettings {
    std::string primary_base_url;
    std::string fallback_base_url;
    friend bool operator==(const AssetCdnSettings&, const AssetCdnSettings&) = default;
};

// The bases that are set, primary first, each without trailing "/"; "asset CDN not configured:
// QUILLO_ASSET_CDN_PRIMARY and QUILLO_ASSET_CDN_FALLBACK are empty" when neither is.
base::Result<std::vector<std::string>> configured_cdn_bases(const AssetCdnSettings& cdn);

// Whether a package URL that the CDN's metadata names may be fetched: it parses, carries no user
// name or password, and has the origin (scheme, host and port) of a configured base or of
// `metadata_url`, the document that named it. Metadata is outside input: a package is never
// fetched from any other host or port.
bool is_on_cdn_origin(const AssetCdnSettings& cdn, std::string_view url, std::string_view metadata_url);

// The two bases from this process's environment: an unset or empty variable leaves its base
// empty; any other value must be an https:// URL or an http:// URL whose host is loopback
// (localhost, 127.0.0.0/8, [::1]), and is kept without surrounding white space and trailing
// "/". Anything else is refused with "{variable}: {why}: `{value}`; the asset CDN base must be an
// https:// URL or an http:// URL on a loopback host" ({why}: "blank", "not a URL: {reason}",
// "scheme {scheme} not allowed", "http host {host} is not loopback").
base::Result<AssetCdnSettings> asset_cdn_from_environment();

}  // namespace vantle_publish_core
