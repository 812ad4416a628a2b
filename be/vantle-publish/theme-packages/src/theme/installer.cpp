/*
 * Installs one theme from start to finish. install validates the request, obtains a package from a
 * local path or by download, has the archive code unpack it into a Staging folder, reads the theme
 * config there and then swaps the staged content into place by renames. Remote URLs come from the
 * request itself or from CDN metadata, which can also supply the digest. Everything that can
 * reject a theme happens before the swap, so a failure up to that point leaves an installed theme
 * as it was.
 */
#include "vantle_publish_core/theme/installer.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/log/log.hpp"
#include "base/os/temp_folder.hpp"
#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/path_segment.hpp"
#include "theme/meta.hpp"
#include "theme/paths.hpp"
#include "vantle_publish_core/config.hpp"
#include "vantle_publish_core/theme/archive.hpp"

namespace vantle_publish_core::theme::installer {

namespace fs = std::filesystem;
using meta::ThemeMeta;
using meta::ThemeRef;

namespace {

constexpr std::string_view target_name = "vantle_publish_core::theme::installer";

// meta is set only when the URLs came from metadata. With URLs given in the request it stays
// empty, and install then has no digest to check and no reference to compare.
struct RemoteSources {
    std::vector<std::string> urls;
    std::optional<ThemeMeta> meta;
};

// Trimmed, blanks dropped, https before plain http (order kept otherwise).
std::vector<std::string> usable_urls(const std::vector<std::string>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls) {
        const std::string_view trimmed = base::text::trim(url);
        if (!trimmed.empty()) {
            out.emplace_back(trimmed);
        }
    }
    // The partition is stable so that the given order survives within each group: http A, https B,
    // http C becomes B, A, C. Only the first six characters are lower-cased for the test, so
    // HTTPS: counts as well.
    std::stable_partition(out.begin(), out.end(), [](const std::string& url) {
        return base::text::ascii_lowercase(url.substr(0, 6)) == "https:";
    });
    return out;
}

// The package URLs of the metadata at `meta_url` that lie on the asset CDN's origins; the others
// are refused (WARN), and when none is left the install fails naming them.
base::Result<std::vector<std::string>> on_cdn_origins(std::vector<std::string> urls, const AssetCdnSettings& cdn,
                                                      const std::string& meta_url) {
    std::vector<std::string> kept;
    std::string refused;
    for (auto& url : urls) {
        // The URL is checked before it is moved, and the refused ones stay intact for the warning
        // and the error text.
        if (is_on_cdn_origin(cdn, url, meta_url)) {
            kept.push_back(std::move(url));
            continue;
        }
        base::log::warn(target_name, "theme download URL refused, not on the asset CDN: {} (meta {})", url, meta_url);
        refused += (refused.empty() ? "" : ", ") + url;
    }
    // An empty input is not an error here: it returns an empty list, and
    // resolve_remote_download_urls then reports that the theme has no URLs. One accepted URL is
    // enough to go on, with the refused ones only logged.
    if (kept.empty() && !refused.empty()) {
        return base::err::fail("theme download URLs not on the asset CDN: " + refused + " (meta " + meta_url + ")");
    }
    return kept;
}

boost::asio::awaitable<base::Result<RemoteSources>> resolve_remote_download_urls(const ThemeInstallRequest& request,
                                                                                 const ThemeRef& ref,
                                                                                 download::ThemeHttpClient& client,
                                                                                 const AssetCdnSettings& cdn) {
    RemoteSources sources;
    // URLs given in the request skip both the metadata fetch and the CDN origin check; they are
    // only trimmed and sorted.
    if (request.download_urls) {
        sources.urls = usable_urls(*request.download_urls);
    } else {
        // No version in the reference means the latest metadata; otherwise the version is
        // normalised before it goes into the metadata URLs.
        const bool latest = !ref.version.has_value();
        auto urls = latest ? meta::latest_meta_urls(cdn, ref.name)
                           : meta::version_meta_urls(cdn, ref.name, meta::normalize_version(*ref.version));
        if (!urls) {
            co_return std::unexpected(std::move(urls.error()));
        }
        auto fetched =
            co_await meta::fetch_json_with_fallback(client, std::move(*urls), latest ? "latest.json" : "meta.json");
        if (!fetched) {
            co_return std::unexpected(std::move(fetched.error()));
        }
        if (auto valid = meta::validate_download_urls(fetched->meta, fetched->url); !valid) {
            co_return std::unexpected(std::move(valid.error()));
        }
        if (latest) {
            base::log::info(target_name, "fetched theme latest meta from {}", fetched->url);
        } else {
            base::log::info(target_name, "fetched theme meta from {}", fetched->url);
        }
        // The URL that actually answered is passed on, since the fallback may have used any of the
        // candidates and both the origin check and the messages refer to it.
        auto on_cdn = on_cdn_origins(usable_urls(fetched->meta.download_urls), cdn, fetched->url);
        if (!on_cdn) {
            co_return std::unexpected(std::move(on_cdn.error()));
        }
        sources.urls = std::move(*on_cdn);
        // Moved last, because the lines above still read the URLs from it.
        sources.meta = std::move(fetched->meta);
    }
    if (sources.urls.empty()) {
        co_return base::err::fail("no download_urls for theme " + ref.owner + "/" + ref.name);
    }
    co_return sources;
}

// A folder beside the theme folder, hidden from listings; removed with its content at the end.
class Staging {
public:
    // What killed installs left beside the themes goes first; this one is held in use until it
    // is removed.
    static base::Result<Staging> make(const fs::path& root, const std::string& name) {
        vnkn_serve::fs::remove_left_over(root, vnkn_serve::fs::kStagingPrefix);
        // Made directly in the themes folder so that the later swap stays within one parent
        // folder, where a rename needs no copying.
        auto folder =
            base::os::TempFolder::make(root, std::string(vnkn_serve::fs::kStagingPrefix) + "-theme-" + name + "-");
        if (!folder) {
            return std::unexpected(base::Error(folder.error().message()).context("create theme staging dir failed"));
        }
        return Staging(std::move(*folder));
    }
    // Neither path exists at first: content() is made when the package is extracted, old() when
    // swap_into_place moves an earlier theme aside. An earlier theme left in old() goes when the
    // staging folder is removed.
    fs::path content() const { return folder_.path() / "content"; }
    fs::path old() const { return folder_.path() / "old"; }

private:
    // Members are initialised in the order of their declaration, so folder_ must stay declared
    // before in_use_, whose initialiser reads its path.
    explicit Staging(base::os::TempFolder folder)
        : folder_(std::move(folder)), in_use_(vnkn_serve::fs::hold_in_use(folder_.path())) {}
    base::os::TempFolder folder_;
    base::os::UniqueFd in_use_;
};

// file is the staged config that is read, while reported is where it would lie once installed. A
// missing file is reported under the latter, as the staging path means nothing to the user
// afterwards.
base::Result<config::ThemeConfig> read_theme_config(const fs::path& file, const std::string& install_name,
                                                    const fs::path& reported) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        base::log::event(base::log::Level::Error, target_name, "theme config file not found after install",
                         {{"install_name", install_name}, {"path", reported.string()}});
        return base::err::fail("theme config file not found: " + reported.string());
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A failed open sets the fail bit without the end-of-file bit, so it is reported here and not
    // parsed as an empty config.
    if (!in && !in.eof()) {
        return std::unexpected(base::Error("cannot read " + file.string()).context("read theme config file failed"));
    }
    auto config = config::load_theme_config_str(text.str());
    if (!config) {
        return std::unexpected(std::move(config.error()).context("parse theme config file failed"));
    }
    return config;
}

// Puts the staged content in place of the target; an earlier theme goes only once the new one is there.
base::Result<void> swap_into_place(const Staging& staging, const fs::path& target, bool replacing) {
    // Two renames, because a folder cannot be renamed onto one that has content. Between them the
    // target does not exist for a moment.
    std::error_code ec;
    if (replacing) {
        fs::rename(target, staging.old(), ec);
        if (ec) {
            return std::unexpected(base::Error(ec.message()).context("move old theme aside failed"));
        }
    }
    fs::rename(staging.content(), target, ec);
    if (ec) {
        // Moving the old theme back uses its own error code, so that ec still holds the reason the
        // new theme could not be placed, which is what gets reported.
        std::error_code restore;
        if (replacing) {
            fs::rename(staging.old(), target, restore);
        }
        return std::unexpected(base::Error(ec.message()).context("move theme into place failed"));
    }
    return {};
}

}  // namespace

boost::asio::awaitable<base::Result<void>> ThemeInstaller::install(ThemeInstallRequest request) const {
    // Trailing slashes are trimmed first, so the paths built from root and shown in messages have
    // one form.
    const fs::path root(paths::trim_trailing_slash(request.themes_root));
    std::error_code ec;
    const auto root_status = fs::status(root, ec);
    if (ec || !fs::exists(root_status)) {
        co_return base::err::fail("theme directory not found: " + root.string());
    }
    if (!fs::is_directory(root_status)) {
        co_return base::err::fail("theme directory is not a directory: " + root.string());
    }
    auto source = meta::resolve_install_source(request);
    if (!source) {
        co_return std::unexpected(std::move(source.error()));
    }
    const auto* local = std::get_if<meta::LocalZipPath>(&*source);
    // The code below uses ref whenever local is null, so the source must hold one of these two
    // alternatives.
    const auto* ref = std::get_if<ThemeRef>(&*source);
    const std::string install_name = local ? local->name : ref->name;
    // The name becomes a folder under root and part of temporary folder names, so it is validated
    // before any path is built from it.
    if (auto reason = vnkn_serve::path_segment::validate_path_segment(install_name)) {
        co_return base::err::fail("invalid theme install name: " + install_name + " (" +
                                  std::string(vnkn_serve::path_segment::reason_text(*reason)) + ")");
    }
    const fs::path target = root / install_name;
    // Checked before anything is downloaded, so a theme that may not be replaced costs no traffic.
    // The answer is used again for the swap; if a theme with content appears at the target in the
    // meantime, the rename fails and the install reports an error.
    const bool exists = fs::exists(fs::status(target, ec));
    if (exists && !request.force) {
        co_return base::err::fail("theme already exists: " + target.string() + ", use force to override");
    }

    fs::path package;
    // Set only for a package fetched here. It marks the file for deletion later, so a local
    // package given by the user is left alone.
    std::optional<fs::path> downloaded;
    if (local) {
        base::log::info(target_name, "install theme from local zip: {} -> {}", local->path, install_name);
        package = local->path;
    } else {
        base::log::info(target_name, "install theme from remote: {}/{}@{}", ref->owner, ref->name,
                        ref->version.value_or("latest"));
        auto client = download::build_theme_http_client(settings_.limits, settings_.ca_file);
        if (!client) {
            co_return std::unexpected(std::move(client.error()));
        }
        auto sources = co_await resolve_remote_download_urls(request, *ref, *client, settings_.cdn);
        if (!sources) {
            co_return std::unexpected(std::move(sources.error()));
        }
        // A mismatch between the metadata and the requested reference is passed to a warning and
        // does not stop the install.
        if (sources->meta) {
            meta::warn_meta_theme_ref_mismatch(*sources->meta, *ref);
        }
        auto cache_root = paths::theme_install_cache_root(root.string());
        if (!cache_root) {
            co_return std::unexpected(std::move(cache_root.error()));
        }
        const fs::path downloads = paths::theme_install_downloads_dir(*cache_root);
        fs::create_directories(downloads, ec);
        if (ec) {
            co_return std::unexpected(base::Error(ec.message()).context("create theme download cache dir failed"));
        }
        if (!base::text::is_valid_utf8(downloads.string())) {
            co_return base::err::fail("theme download cache path is not valid UTF-8");
        }
        // Without metadata, or when the metadata carries no digest, the download runs without a
        // digest check.
        std::optional<std::string> sha256 = sources->meta ? sources->meta->sha256 : std::nullopt;
        auto file =
            co_await download::try_download_sources(*client, std::move(sources->urls), downloads, std::move(sha256));
        if (!file) {
            co_return std::unexpected(std::move(file.error()).context("download theme package failed"));
        }
        package = *file;
        downloaded = *file;
    }

    // Made only once the package is at hand, so a failed download creates no staging folder beside
    // the themes.
    auto staging = Staging::make(root, install_name);
    if (!staging) {
        co_return std::unexpected(std::move(staging.error()));
    }
    const archive::ArchiveLimits archive_limits{.max_unpacked_bytes = settings_.limits.max_unpacked_bytes,
                                                .max_entries = settings_.limits.max_entries};
    // The entries are renamed from the install cache into the staging folder, so the two must
    // share a file system.
    if (auto extracted =
            archive::extract_and_install(install_name, package, root.string(), staging->content(), archive_limits);
        !extracted) {
        co_return std::unexpected(std::move(extracted.error()));
    }
    // The downloaded package is no longer needed once extracted. If it cannot be removed, the
    // install stops here, before the installed theme is touched.
    if (downloaded) {
        fs::remove(*downloaded, ec);
        if (ec) {
            co_return std::unexpected(base::Error(ec.message()).context("clean theme download file failed"));
        }
    }
    // Reading the config from the staging folder is the last test: a missing or unparsable one
    // ends the install with the old theme still in place.
    auto config = read_theme_config(staging->content() / archive::theme_config_file, install_name,
                                    target / archive::theme_config_file);
    if (!config) {
        co_return std::unexpected(std::move(config.error()));
    }
    if (auto swapped = swap_into_place(*staging, target, exists); !swapped) {
        co_return std::unexpected(std::move(swapped.error()));
    }
    // Differing names only give a warning, after the swap. The folder keeps install_name, whatever
    // the config says.
    if (config->name != install_name) {
        base::log::warn(target_name, "theme yaml name mismatch: yaml={} install_name={}", config->name, install_name);
    }
    base::log::info(target_name, "install theme `{}@{}` success", install_name, config->version);
    co_return base::Result<void>{};
}

}  // namespace vantle_publish_core::theme::installer
