#pragma once
// The theme catalogue fetched from the asset CDN's bases, primary first. Blocking: run it on the
// blocking pool. Nothing is cached; every call fetches the document again.

#include <chrono>
#include <cstddef>
#include <string_view>

#include "base/err/error.hpp"
#include "theme/index_file.hpp"
#include "vantle_publish_core/asset_cdn.hpp"

namespace vnkn_serve::theme {

// The document's path below each base.
inline constexpr std::string_view kThemeIndexPath = "themes/vantle-publish-themes.json";
// The whole of each request, connection included.
inline constexpr std::chrono::seconds kThemeIndexTimeout{8};
// A larger body is that base's "parse failed".
inline constexpr std::size_t kThemeIndexMaxBytes = 4 * 1024 * 1024;

// The document of the first base that answers one (GET "{base}/{path}", later bases are not
// asked). With no base set, the error of `configured_cdn_bases`; when every base fails,
// "fetch theme index failed:" and one line per base in order: "{url}: {transport error}",
// "{url}: status {code} {reason}" or "{url}: parse failed: {reason}" (the body could not be read
// or is no catalogue document), each error with its causes joined by ": ".
base::Result<ThemeIndexFile> fetch_index(const vantle_publish_core::AssetCdnSettings& cdn);

}  // namespace vnkn_serve::theme
