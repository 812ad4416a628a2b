/*
 * Downloads the remote images of a document into the pdf_images folder below the cache folder and
 * returns the file extension found for their keys. The extension is taken from the content type,
 * then from the URL, then from the bytes themselves. A download that fails, is too large or has no
 * usable extension is logged and passed over, so the other images still arrive. The key and
 * extension together form the file name, which is how the returned map leads to the files.
 */
#include "vantle_typst/images.hpp"

#include "base/http/client.hpp"
#include "base/mime/mime.hpp"
#include "base/log/log.hpp"
#include "base/text/case.hpp"
#include "base/text/debug_quote.hpp"
#include "images/log_target.hpp"
#include "images/pdf_img_log.hpp"
#include "quillo_utils/atomic_file.hpp"

#include <fmt/format.h>

#include <array>

namespace vantle_typst::images {

namespace {

// The header as text: empty when absent or when it holds anything but tabs and visible ASCII.
std::string header_text(const base::http::Headers& headers, std::string_view name) {
    const auto value = headers.get(name);
    if (!value) return {};
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned, they fail the second.
    for (char c : *value)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return {};
    return std::string(*value);
}

// Searches for the type within the header, so parameters and case do no harm: "Image/PNG; q=1"
// gives ".png". An empty header matches nothing.
std::optional<std::string> extension_from_type(std::string_view content_type) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> TYPES{{
        {"image/jpeg", ".jpg"},
        {"image/jpg", ".jpg"},
        {"image/png", ".png"},
        {"image/gif", ".gif"},
        {"image/webp", ".webp"},
        {"image/svg+xml", ".svg"},
        {"image/bmp", ".bmp"},
        {"image/x-icon", ".ico"},
        {"image/vnd.microsoft.icon", ".ico"},
    }};
    const std::string lower = base::text::ascii_lowercase(content_type);
    for (const auto& [type, ext] : TYPES)
        if (lower.find(type) != std::string::npos) return std::string(ext);
    return std::nullopt;
}

std::optional<std::string> extension_from_url(std::string_view url) {
    const std::string_view path = url.substr(0, url.find('?'));
    const std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view ext = last.substr(dot + 1);
    const std::string lower = base::text::ascii_lowercase(ext);
    for (std::string_view known : {"jpeg", "webp", "jpg", "png", "gif", "svg", "bmp", "ico"})
        if (lower == known) return "." + std::string(ext);
    return std::nullopt;
}

}  // namespace

std::string extensions_debug(const ImageExtensions& map) {
    std::string out = "{";
    for (const auto& [key, ext] : map) {
        if (out.size() > 1) out += ", ";
        out += fmt::format("{}: {}", key, base::text::debug_quote(ext));
    }
    return out + "}";
}

// The downloads run one after another and the timeout is set per request, so slow hosts add up. An
// empty list returns before the folder is touched.
ImageExtensions prefetch_remote_images(const std::filesystem::path& cache_dir, const RemoteImages& urls,
                                       const PrefetchSettings& settings) {
    ImageExtensions extensions;
    if (urls.empty()) {
        base::log::info(LOG_TARGET, "pdf_img: prefetch skip (no remote urls)");
        return extensions;
    }
    base::log::info(LOG_TARGET, "pdf_img: prefetch start count={} cache_dir={}", urls.size(), cache_dir.string());
    const std::filesystem::path folder = cache_dir / "pdf_images";
    std::error_code ec;
    // Files of an earlier run are cleared first, so the folder does not keep images under old keys
    // or extensions. Two runs must therefore not use the same cache folder at once.
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);

    base::http::Client client;
    for (const auto& [key, url] : urls) {
        base::log::info(LOG_TARGET, "pdf_img: prefetch download hash={} url={}", key, url);
        base::http::ClientRequest request;
        request.url = url;
        request.timeout = settings.timeout;
        request.address_check = base::http::public_addresses_only(settings.allowed_hosts);
        std::uint64_t received = 0;
        bool too_large = false;
        // Counts the bytes as they arrive instead of relying on a declared length. A body of
        // exactly max_body_bytes passes; one byte more sets too_large.
        request.on_body = [&](std::string_view piece) {
            received += piece.size();
            too_large = received > settings.max_body_bytes;
            return !too_large;
        };
        auto response = client.fetch(request);
        // Tested before the response, so that an oversized body is logged under its own reason
        // whatever fetch returned for it.
        if (too_large) {
            base::log::warn(LOG_TARGET, "pdf_img: prefetch failed hash={} reason=too_large url={}", key, url);
            continue;
        }
        if (!response) {
            base::log::warn(LOG_TARGET, "pdf_img: prefetch failed hash={} reason=request_error url={}", key, url);
            continue;
        }
        if (response->status < 200 || response->status > 299) {
            base::log::warn(LOG_TARGET, "pdf_img: prefetch failed hash={} reason=http_{} url={}", key, response->status,
                            url);
            continue;
        }
        const std::string content_type = header_text(response->headers, "content-type");
        // The declared type wins over the URL: an address ending in .png that is served as
        // image/webp is stored as .webp.
        std::optional<std::string> ext = extension_from_type(content_type);
        if (!ext) ext = extension_from_url(url);
        const std::string& body = response->body;
        // Reached when neither header nor URL names a known image type, for example with
        // application/octet-stream and a path without an extension.
        if (!ext) {
            // Only images and PDF pages can be placed in the document.
            const auto sniffed = base::mime::sniff(body);
            if (sniffed && (sniffed->mime.starts_with("image/") || sniffed->extension == "pdf"))
                ext = "." + std::string(sniffed->extension);
        }
        if (!ext) {
            base::log::warn(LOG_TARGET, "pdf_img: prefetch failed hash={} reason=no_extension content_type={} url={}",
                            key, content_type, url);
            continue;
        }
        extensions[key] = *ext;
        // Key 42 with ".png" gives pdf_images/42.png.
        const std::filesystem::path file = folder / (std::to_string(key) + *ext);
        // A set error code converts to true, so this branch is the failure case.
        if (const std::error_code written = vnkn_serve::fs::replace_file(file, body)) {
            base::log::warn(LOG_TARGET, "pdf_img: prefetch failed hash={} reason=write path={} err={}", key,
                            file.string(), written.message());
            continue;
        }
        base::log::info(LOG_TARGET, "pdf_img: prefetch ok hash={} ext={} path={} bytes={} head={}", key, *ext,
                        file.string(), body.size(), pdf_img_log::bytes_head(body));
    }
    base::log::info(LOG_TARGET, "pdf_img: prefetch done saved={}/{} map={}", extensions.size(), urls.size(),
                    extensions_debug(extensions));
    return extensions;
}

}  // namespace vantle_typst::images
