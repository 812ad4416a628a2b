#include "images.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "base/http/client.hpp"
#include "base/http/status.hpp"
#include "base/image/image.hpp"
#include "base/log/log.hpp"
#include "base/text/case.hpp"
#include "quillo_utils/safe_join.hpp"

namespace vantle_docx::images {

namespace {

constexpr std::chrono::seconds kHttpTimeout{15};
constexpr std::uint64_t kMaxRemoteBody = 32ull * 1024 * 1024;

using Loaded = std::expected<std::string, PicFailure>;

PicFailure load_failure(std::string text) { return PicFailure{false, std::move(text)}; }

Loaded fetch_remote(std::string_view dest) {
    base::http::ClientRequest request;
    request.url = std::string(dest);
    request.timeout = kHttpTimeout;
    std::uint64_t received = 0;
    bool too_large = false;
    request.on_body = [&](std::string_view piece) {
        received += piece.size();
        too_large = received > kMaxRemoteBody;
        return !too_large;
    };
    auto response = base::http::fetch(request);
    if (!response) return std::unexpected(load_failure(too_large ? "body" : "request"));
    if (response->status < 200 || response->status > 299) {
        return std::unexpected(load_failure("http " + base::http::status_text(response->status)));
    }
    return std::move(response->body);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

Loaded read_local(std::string_view dest, const PicSource& source) {
    std::filesystem::path path(dest);
    std::filesystem::path resolved = path;
    if (path.is_relative()) resolved = source.base_dir.value_or(".") / path;
    auto fail_read = [&] { return std::unexpected(load_failure("read " + resolved.string())); };
    if (source.image_root) {
        std::error_code ec;
        auto root = std::filesystem::weakly_canonical(*source.image_root, ec);
        if (ec) return fail_read();
        auto target = std::filesystem::weakly_canonical(resolved, ec);
        if (ec) return fail_read();
        auto rel = target.lexically_relative(root);
        if (rel.empty()) return fail_read();
        auto guarded = vnkn_serve::fs::safe_join(root, rel.generic_string());
        if (!guarded) return fail_read();
        resolved = *guarded;
    }
    auto bytes = read_file(resolved);
    if (!bytes) return fail_read();
    return std::move(*bytes);
}

std::uint32_t round_px(double v) {
    if (std::isnan(v)) return 1;
    return static_cast<std::uint32_t>(std::clamp(std::round(v), 1.0, 4294967295.0));
}

}  // namespace

writer::Picture size_picture(std::uint32_t w, std::uint32_t h, const std::optional<ImageSizeHint>& hint) {
    double width = w, height = h;
    double out_w = width, out_h = height;
    bool hinted = hint && (hint->width || hint->height);
    if (!hinted) {
        if (w > kMaxPictureWidth) {
            out_w = kMaxPictureWidth;
            out_h = std::round(kMaxPictureWidth / width * height);
        }
    } else {
        if (hint->width && hint->height) {
            out_w = std::max<double>(*hint->width, 1);
            out_h = std::max<double>(*hint->height, 1);
        } else if (hint->width) {
            out_w = std::max<double>(*hint->width, 1);
            out_h = std::round(height * (*hint->width / width));
        } else {
            out_h = std::max<double>(*hint->height, 1);
            out_w = std::round(width * (*hint->height / height));
        }
        out_w = round_px(out_w);
        out_h = round_px(out_h);
        if (out_w > kMaxPictureWidth) {
            out_h = std::round(kMaxPictureWidth / out_w * out_h);
            out_w = kMaxPictureWidth;
        }
    }
    return writer::Picture{nullptr, round_px(out_w), round_px(out_h)};
}

std::expected<writer::Picture, PicFailure> try_load_pic(std::string_view dest, const PicSource& source,
                                                        const std::optional<ImageSizeHint>& hint) {
    auto lower = base::text::ascii_lowercase(dest);
    bool remote = lower.starts_with("http://") || lower.starts_with("https://");
    Loaded bytes = remote ? (source.allow_remote ? fetch_remote(dest)
                                                 : Loaded(std::unexpected(load_failure("remote image disabled"))))
                          : read_local(dest, source);
    if (!bytes) return std::unexpected(std::move(bytes.error()));

    auto image = base::image::decode(*bytes);
    if (!image) return std::unexpected(PicFailure{true, "image::load_from_memory"});
    if (image->width == 0 || image->height == 0) return std::unexpected(PicFailure{true, "empty image dimensions"});
    auto png = base::image::encode_png(*image);
    if (!png) return std::unexpected(PicFailure{true, "encode png"});
    auto picture = size_picture(image->width, image->height, hint);
    picture.png = std::make_shared<const std::string>(std::move(*png));
    return picture;
}

std::optional<writer::Picture> load_pic(std::string_view dest, const PicSource& source,
                                        const std::optional<ImageSizeHint>& hint) {
    auto picture = try_load_pic(dest, source, hint);
    if (picture) return std::move(*picture);
    const auto& failure = picture.error();
    if (failure.decode)
        base::log::warn("vantle_docx::images", "docx_img: decode failed src={} err={}", dest, failure.text);
    else
        base::log::warn("vantle_docx::images", "docx_img: load failed src={} err={}", dest, failure.text);
    return std::nullopt;
}

std::optional<writer::Picture> pic_from_2x_png(std::string png) {
    auto image = base::image::decode(png);
    if (!image || image->width == 0 || image->height == 0) return std::nullopt;
    auto w = std::max<std::uint32_t>(image->width / 2, 1);
    auto h = std::max<std::uint32_t>(image->height / 2, 1);
    return writer::Picture{std::make_shared<const std::string>(std::move(png)), w, h};
}

}  // namespace vantle_docx::images
