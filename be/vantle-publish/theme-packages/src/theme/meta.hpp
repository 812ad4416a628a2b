#pragma once
// Theme references, the install source of a request, and the registry's metadata documents on
// the asset CDN.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "vantle_publish_core/theme/install_request.hpp"
#include "vantle_publish_core/asset_cdn.hpp"

namespace vantle_publish_core::theme::download {
class ThemeHttpClient;
}

namespace vantle_publish_core::theme::meta {

inline constexpr std::string_view default_owner = "vantle";

struct ThemeRef {
    std::string owner;
    std::string name;
    std::optional<std::string> version;  // none: the latest
    friend bool operator==(const ThemeRef&, const ThemeRef&) = default;
};

struct LocalZipPath {
    std::string path;  // canonical, without an extended-length prefix
    std::string name;  // the install name
    friend bool operator==(const LocalZipPath&, const LocalZipPath&) = default;
};

using ThemeInstallSource = std::variant<ThemeRef, LocalZipPath>;

struct ThemeMeta {
    std::string name;
    std::string owner;
    std::string version;
    std::optional<std::string> description;
    std::optional<std::string> demo;
    std::optional<std::string> cover;
    std::vector<std::string> screenshots;
    std::vector<std::string> download_urls;
    // The package's SHA-256, checked while it downloads.
    std::optional<std::string> sha256;
};

struct FetchedMeta {
    ThemeMeta meta;
    std::string url;
};

// Whether the PCRE2 pattern compiles and matches the text.
bool matches_re(std::string_view pattern, std::string_view text);

// 1 to 39 ASCII letters, digits and inner single hyphens.
bool is_valid_owner_or_name(std::string_view text);
// "v"? then major.minor.patch without leading zeros, optional "-pre" and "+build".
bool is_valid_version(std::string_view text);

base::Result<ThemeRef> parse_theme_ref(std::string_view text);
base::Result<ThemeInstallSource> resolve_install_source(const ThemeInstallRequest& request);

std::string normalize_version(std::string_view version);
// One URL per configured base, primary first; an error when neither is set.
base::Result<std::vector<std::string>> latest_meta_urls(const AssetCdnSettings& cdn, std::string_view name);
base::Result<std::vector<std::string>> version_meta_urls(const AssetCdnSettings& cdn, std::string_view name,
                                                         std::string_view version);

base::Result<ThemeMeta> parse_theme_meta(std::string_view text);

// The first URL whose document arrives and reads as ThemeMeta.
boost::asio::awaitable<base::Result<FetchedMeta>> fetch_json_with_fallback(download::ThemeHttpClient& client,
                                                                           std::vector<std::string> urls,
                                                                           std::string label);

base::Result<void> validate_download_urls(const ThemeMeta& meta, std::string_view source_url);
void warn_meta_theme_ref_mismatch(const ThemeMeta& meta, const ThemeRef& ref);

}  // namespace vantle_publish_core::theme::meta
