#pragma once
// Images of PDF export that are not plain files next to the note: remote images downloaded
// before compiling, the desktop application's uploads, the missing-image picture in their place.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_typst::images {

// The built-in picture that stands for an image that cannot be found.
inline constexpr std::string_view MISSING_IMAGE_URL = "vantle:/assets/pdf_img_404.svg";

// URL key to URL, and URL key to the file extension with its dot (".png").
using RemoteImages = std::map<std::uint64_t, std::string>;
using ImageExtensions = std::map<std::uint64_t, std::string>;

// The map in debug form: {123: ".png", 456: ".jpg"}.
std::string extensions_debug(const ImageExtensions& map);

// SipHash-1-3 with zero keys over the URL's bytes and one 0xFF byte.
std::uint64_t url_to_u64_hash(std::string_view url);

// The destination to write into the markup: itself, or the missing-image URL for an upload
// ("brivo://assets/…") that cannot be found (or has no work folder to be found in), or for a
// path that climbs above the document root.
std::string preflight_image_url(std::string_view destination, const std::optional<std::filesystem::path>& work_dir);

// The file of an upload URL in the work folder's upload store, none when there is none. The
// listing does not follow links.
std::optional<std::filesystem::path> resolve_brivo_asset_path(const std::filesystem::path& work_dir,
                                                              std::string_view url);

struct PrefetchSettings {
    std::chrono::milliseconds timeout{10'000};               // per request
    std::uint64_t max_body_bytes = std::uint64_t{32} << 20;  // larger bodies are refused
    // Hosts that are not public yet may be reached (entries of base::http::public_addresses_only).
    std::vector<std::string> allowed_hosts{};
};

// Downloads every remote image, one after another, into "pdf_images" of the cache folder (emptied
// first) as "{key}{ext}"; answers the extensions of those it could name. Only public addresses
// are reached (base::http::public_addresses_only, every redirect hop included). Never fails:
// problems are logged and leave the image out of the answer.
ImageExtensions prefetch_remote_images(const std::filesystem::path& cache_dir, const RemoteImages& urls,
                                       const PrefetchSettings& settings = {});

}  // namespace vantle_typst::images
