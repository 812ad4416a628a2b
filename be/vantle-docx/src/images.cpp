/*
 * Turns an image destination into a sized PNG picture for the document. PictureLoader looks the
 * destination up among earlier outcomes, and otherwise downloads it or opens and reads a local
 * file, then decodes and re-encodes it. The outcomes and the remaining pixel budget are shared by
 * all calls on one loader, so earlier images affect whether later ones fit. Sizing comes after the
 * cache: one image can appear at several sizes while sharing the same PNG bytes. Failures travel
 * back as PicFailure, and load_pic turns them into log warnings.
 */
#include "images.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "base/http/client.hpp"
#include "base/http/status.hpp"
#include "base/image/image.hpp"
#include "base/log/log.hpp"
#include "base/os/read_to_end.hpp"
#include "base/text/case.hpp"
#include "quillo_utils/guarded_open.hpp"

namespace vantle_docx::images {

namespace {

namespace sfs = std::filesystem;

constexpr std::chrono::seconds kHttpTimeout{15};
// Half of what a local file may have: 32 MiB against 64 MiB.
constexpr std::uint64_t kMaxRemoteBody = 32ull * 1024 * 1024;
// 268,435,456 pixels, enough for sixteen images of 4096 × 4096.
constexpr std::uint64_t kDefaultPixelBudget = 256ull << 20;

using Loaded = std::expected<std::string, PicFailure>;

PicFailure load_failure(std::string text) { return PicFailure{false, std::move(text)}; }

Loaded fetch_remote(std::string_view dest, const PicSource& source) {
    base::http::ClientRequest request;
    request.url = std::string(dest);
    request.timeout = kHttpTimeout;
    request.address_check = base::http::public_addresses_only(source.allowed_hosts);
    std::uint64_t received = 0;
    bool too_large = false;
    // Counts the body as it arrives, so the limit does not depend on a declared length. A body of
    // exactly 32 MiB still passes. The flag outlives the callback to tell an oversized body from a
    // failed request below.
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

// The bytes of an open file: a regular file of at most kMaxImageBytes, read to its end. A file
// that has not grown since its size was read is held once, with one byte to spare.
Loaded read_bounded(int fd, const std::string& shown) {
    // The checks look at the open descriptor, not the path, so they describe the same file that is
    // then read.
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected(load_failure("read " + shown));
    if (!S_ISREG(st.st_mode)) return std::unexpected(load_failure("read " + shown + ": not a regular file"));
    auto too_large = [&] { return std::unexpected(load_failure("read " + shown + ": larger than 64 MiB")); };
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImageBytes) return too_large();
    // The limit is given again because the file may have grown since fstat; that case ends in the
    // same message as a file too large from the start.
    auto bytes = base::os::read_to_end(fd, static_cast<std::uint64_t>(st.st_size), kMaxImageBytes);
    if (!bytes && bytes.error() == std::errc::file_too_large) return too_large();
    if (!bytes) return std::unexpected(load_failure("read " + shown));
    return std::move(*bytes);
}

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer; read_bounded then turns it down
// as not a regular file. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
constexpr int kImageOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A local image opened for reading, and its path as messages show it.
struct OpenedFile {
    base::os::UniqueFd fd;
    std::string shown;
};

std::expected<OpenedFile, PicFailure> open_local(std::string_view dest, const PicSource& source) {
    sfs::path path(dest);
    sfs::path resolved = path.is_relative() ? source.base_dir.value_or(".") / path : path;
    // Set before any step can fail, so every message names the path joined to the base folder,
    // also when the file is opened relative to the root.
    OpenedFile out{{}, resolved.string()};
    auto fail_read = [&] { return std::unexpected(load_failure("read " + out.shown)); };
    if (!source.image_root) {
        out.fd.reset(::open(resolved.c_str(), kImageOpenFlags));
        if (!out.fd) return fail_read();
        return out;
    }
    // Beneath the root: the base folder as it really is (links resolved), the image's own path
    // taken as written, then guarded and opened with no link followed.
    std::error_code ec;
    const auto root = sfs::weakly_canonical(*source.image_root, ec);
    if (ec) return fail_read();
    sfs::path target = path;
    if (path.is_relative()) {
        auto base = sfs::weakly_canonical(source.base_dir.value_or(root), ec);
        if (ec) return fail_read();
        target = base / path;
    }
    // A comparison of text alone. With root /n and base /n/sub, "../a.png" becomes "a.png" and
    // goes on, while "../../a.png" becomes "../a.png" and is refused. An absolute path is compared
    // as written with the resolved root.
    auto rel = target.lexically_normal().lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return fail_read();
    auto opened =
        vnkn_serve::fs::open_guarded(root, rel.generic_string(), vnkn_serve::fs::Guard::strict, kImageOpenFlags);
    if (!opened || !opened->fd) return fail_read();
    out.fd = std::move(opened->fd);
    return out;
}

// The clamp keeps the value within 32 bits, where the cast is defined; NaN has to be caught first
// because clamping would let it through.
std::uint32_t round_px(double v) {
    if (std::isnan(v)) return 1;
    return static_cast<std::uint32_t>(std::clamp(std::round(v), 1.0, 4294967295.0));
}

}  // namespace

// Without a hint, only images wider than the cap shrink: 1120 × 300 becomes 560 × 150. One hinted
// side scales the other: 800 × 600 with width 400 gives 400 × 300. Two hinted sides are taken as
// given, even if they distort the image. The height has no cap of its own.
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
        // The cap holds for hints as well and keeps the hinted proportions: 1120 × 500 ends as 560
        // × 250.
        if (out_w > kMaxPictureWidth) {
            out_h = std::round(kMaxPictureWidth / out_w * out_h);
            out_w = kMaxPictureWidth;
        }
    }
    // The picture has no bytes yet; the caller sets `png`.
    return writer::Picture{nullptr, round_px(out_w), round_px(out_h)};
}

PictureLoader::PictureLoader(PicSource source, std::uint64_t pixel_budget)
    : source_(std::move(source)), pixels_left_(pixel_budget) {}

PictureLoader::Outcome PictureLoader::decode(std::string bytes) {
    auto size = base::image::probe(bytes);
    // Checked from the header before any pixels are decoded. The product is taken in 64 bits,
    // since 70000 × 70000 would overflow 32. If the header cannot be read, the decoders below
    // decide.
    if (size && std::uint64_t{size->width} * size->height > pixels_left_)
        return std::unexpected(PicFailure{true, "pixel budget spent"});
    // A plain PNG is made again row by row, without holding its pixels.
    if (auto remade = base::image::remake_png_by_rows(bytes)) {
        pixels_left_ -= std::uint64_t{remade->size.width} * remade->size.height;
        return Decoded{std::make_shared<const std::string>(std::move(remade->png)), remade->size.width,
                       remade->size.height};
    }
    auto image = base::image::decode(bytes);
    if (!image) return std::unexpected(PicFailure{true, "image::load_from_memory"});
    if (image->width == 0 || image->height == 0) return std::unexpected(PicFailure{true, "empty image dimensions"});
    // Charged once the pixels exist, so a failed decode costs nothing but a failed encode still
    // counts.
    pixels_left_ -= std::uint64_t{image->width} * image->height;
    // Frees the source bytes before encoding, so that they are not held next to the pixels and the
    // new PNG; clear() could keep the memory.
    std::string().swap(bytes);
    auto png = base::image::encode_png(*image);
    if (!png) return std::unexpected(PicFailure{true, "encode png"});
    return Decoded{std::make_shared<const std::string>(std::move(*png)), image->width, image->height};
}

PictureLoader::Outcome PictureLoader::make(std::string_view dest) {
    auto lower = base::text::ascii_lowercase(dest);
    // Schemes ignore case, so the test uses the lowered copy, while the fetch gets the destination
    // as written because paths may be case-sensitive.
    if (lower.starts_with("http://") || lower.starts_with("https://")) {
        if (!source_.allow_remote) return std::unexpected(load_failure("remote image disabled"));
        auto bytes = fetch_remote(dest, source_);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        return decode(std::move(*bytes));
    }
    auto file = open_local(dest, source_);
    if (!file) return std::unexpected(std::move(file.error()));
    // One file under several spellings ("a.png", "./a.png", "x/../a.png") is still read once.
    struct stat st{};
    std::optional<FileId> id;
    // Device and inode identify the file, so hard links to it match too. If fstat fails, the file
    // goes on without an identity and its outcome is not stored in files_.
    if (::fstat(file->fd.get(), &st) == 0) {
        id = FileId{st.st_dev, st.st_ino};
        if (auto it = files_.find(*id); it != files_.end()) return it->second;
    }
    auto bytes = read_bounded(file->fd.get(), file->shown);
    file->fd.reset();
    Outcome outcome = bytes ? decode(std::move(*bytes)) : Outcome(std::unexpected(std::move(bytes.error())));
    // Failures are stored as well, so another spelling of a broken file is not read again.
    if (id) files_.emplace(*id, outcome);
    return outcome;
}

std::expected<writer::Picture, PicFailure> PictureLoader::load(std::string_view dest,
                                                               const std::optional<ImageSizeHint>& hint) {
    auto it = seen_.find(dest);
    // A failed outcome is remembered like a good one, so a destination is not tried a second time
    // by this loader.
    if (it == seen_.end()) it = seen_.emplace(std::string(dest), make(dest)).first;
    if (!it->second) return std::unexpected(it->second.error());
    auto picture = size_picture(it->second->width, it->second->height, hint);
    picture.png = it->second->png;
    return picture;
}

std::optional<writer::Picture> PictureLoader::load_pic(std::string_view dest,
                                                       const std::optional<ImageSizeHint>& hint) {
    // Must be asked before load, which adds the destination to seen_; afterwards it would always
    // be found and no warning would be logged.
    const bool first = !seen_.contains(dest);
    auto picture = load(dest, hint);
    if (picture) return std::move(*picture);
    const auto& failure = picture.error();
    if (!first) return std::nullopt;
    if (failure.decode)
        base::log::warn("vantle_docx::images", "docx_img: decode failed src={} err={}", dest, failure.text);
    else
        base::log::warn("vantle_docx::images", "docx_img: load failed src={} err={}", dest, failure.text);
    return std::nullopt;
}

std::expected<writer::Picture, PicFailure> try_load_pic(std::string_view dest, const PicSource& source,
                                                        const std::optional<ImageSizeHint>& hint) {
    // A new loader for each call, so neither outcomes nor budget carry over between calls.
    return PictureLoader(source, kDefaultPixelBudget).load(dest, hint);
}

std::optional<writer::Picture> pic_from_2x_png(std::string png) {
    // The bytes go into the package as they are: only their size is read, from the header.
    auto size = base::image::probe(png);
    if (!size || size->width == 0 || size->height == 0) return std::nullopt;
    // Halves round down but not below 1: 301 × 1 becomes 150 × 1. The width cap is not applied
    // here.
    auto w = std::max<std::uint32_t>(size->width / 2, 1);
    auto h = std::max<std::uint32_t>(size->height / 2, 1);
    return writer::Picture{std::make_shared<const std::string>(std::move(png)), w, h};
}

}  // namespace vantle_docx::images
