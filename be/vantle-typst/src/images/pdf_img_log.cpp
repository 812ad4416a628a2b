/*
 * Writes one debug line for a file lookup, joining the path, the outcome, the size and two hints
 * about the file type. One hint comes from the extension and the other from the first bytes, so a
 * file whose name and content disagree can be spotted in the log.
 */
#include "images/pdf_img_log.hpp"

#include "base/log/log.hpp"

#include <fmt/format.h>

namespace vantle_typst::pdf_img_log {

namespace {

constexpr std::string_view LOG_TARGET = "vantle_typst::pdf_img_log";

}  // namespace

// The cast keeps bytes from 0x80 up from being formatted as negative numbers where char is signed.
std::string bytes_head(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
        out += fmt::format("{:02X}", static_cast<unsigned char>(bytes[i]));
    return out;
}

// Case does not matter: "photo.JPEG" gives the jpeg hint. A path without a dot gives the
// bytes-detect hint.
std::string path_ext_hint(std::string_view typst_path) {
    const auto dot = typst_path.rfind('.');
    if (dot == std::string_view::npos) return "typst-will-use:bytes-detect";
    std::string ext(typst_path.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == "png") return "typst-will-use:png";
    if (ext == "jpg" || ext == "jpeg") return "typst-will-use:jpeg";
    if (ext == "gif") return "typst-will-use:gif";
    if (ext == "svg" || ext == "svgz") return "typst-will-use:svg";
    if (ext == "webp") return "typst-will-use:webp";
    if (ext == "pdf") return "typst-will-use:pdf";
    return "typst-will-use:unknown-ext";
}

void log_file_resolve(std::string_view typst_path, std::string_view outcome,
                      const std::optional<std::filesystem::path>& disk_path, std::optional<std::string_view> bytes,
                      std::string_view detail) {
    const base::log::Metadata meta{base::log::Level::Debug, LOG_TARGET, std::source_location::current()};
    // Checked before formatting, so a disabled debug level costs no string building.
    if (!base::log::enabled(meta)) return;
    const std::string line =
        fmt::format("pdf_img: file typst_path={} typst_ext_hint={} outcome={} disk_path={} bytes={} head={} {}",
                    typst_path, path_ext_hint(typst_path), outcome, disk_path ? disk_path->string() : std::string("-"),
                    bytes ? bytes->size() : 0, bytes ? bytes_head(*bytes) : std::string("-"), detail);
    base::log::dispatch(meta, line, {});
}

}  // namespace vantle_typst::pdf_img_log
