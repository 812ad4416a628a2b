/*
 * Answers the file requests of a Typst compile for PDF output. file() tries the built-in pictures,
 * then the cache of remote images, then uploaded assets, then the workspace, and falls back to the
 * missing-image picture, so a picture that cannot be found does not surface as a missing file.
 * Each answer is logged with its outcome and reason. for_pdf fills the world, and compile passes
 * file() to the round-based compile as its callback.
 */
#include "vantle_typst/world.hpp"

#include "assets.hpp"
#include "base/embed/read_file.hpp"
#include "fonts/fonts.hpp"
#include "images/pdf_img_log.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "rounds.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <charconv>
#include <limits>

namespace vantle_typst::world {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view REMOTE_PREFIX = "remote:/";
constexpr std::string_view UPLOAD_PREFIX = "brivo://assets/";
// Larger files are served as the missing-image picture.
constexpr std::uint64_t MAX_FILE_BYTES = std::uint64_t{64} << 20;

void replace_first(std::string& text, std::string_view from, std::string_view to) {
    if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

// "+123" and "123" are keys; anything else (signs, blanks, overflow) is not.
std::optional<std::uint64_t> parse_key(std::string_view text) {
    // std::from_chars does not accept a plus sign, so one is removed by hand; "++4" is still
    // turned down.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t key = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), key);
    // The error code catches overflow, the pointer catches leftovers: "12.png" parses as 12 but
    // stops at the dot and is no key.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return key;
}

// Missing and Failed both end in the placeholder but are logged with different reasons.
enum class Read : std::uint8_t { Ok, Missing, Failed };

std::pair<Read, std::string> read_disk_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return {Read::Missing, {}};
    // On an error file_size returns the largest possible value, so the size test already fails
    // then. The left side runs first, which is why ec is up to date on the right.
    if (fs::file_size(path, ec) > MAX_FILE_BYTES || ec) return {Read::Failed, {}};
    auto bytes = base::embed::read_regular_file(path.string());
    if (!bytes) return {Read::Failed, {}};
    return {Read::Ok, std::move(*bytes)};
}

// A workspace file read through the path guard: links out of the workspace and ".." are refused.
std::optional<std::string> read_workspace_file(const fs::path& work_dir, std::string_view rel) {
    auto opened = vnkn_serve::fs::open_guarded(work_dir, rel, vnkn_serve::fs::Guard::strict, O_RDONLY | O_CLOEXEC);
    if (!opened || !opened->fd) return std::nullopt;
    const int fd = opened->fd.get();
    struct stat st{};
    // Type and size are taken from the open descriptor, so they describe the very file that is
    // read below, even if the path is replaced meanwhile. A file of exactly 64 MiB still passes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > MAX_FILE_BYTES)
        return std::nullopt;
    std::string bytes;
    bool whole = true;
    // Reads straight into the string without filling it with zeros first; the callback's return
    // value becomes the final length.
    bytes.resize_and_overwrite(static_cast<std::size_t>(st.st_size), [&](char* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, data + done, size - done);
            // A read interrupted by a signal before it got any data is simply repeated.
            if (n < 0 && errno == EINTR) continue;
            // Zero here means that the file became shorter after fstat. The loop ends with `whole`
            // false, and the caller gets nothing rather than a cut-off picture.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        whole = done == size;
        return done;
    });
    if (!whole) return std::nullopt;
    return bytes;
}

}  // namespace

ConfigurableWorld ConfigurableWorld::for_pdf(fs::path cache_dir, std::optional<fs::path> work_dir, std::string source,
                                             const options::PdfRenderOptions& options,
                                             images::ImageExtensions image_exts) {
    ConfigurableWorld world;
    world.font_dirs_ = fonts::load_font_bundle(options).font_dirs;
    world.image_exts_ = std::move(image_exts);
    world.cache_dir_ = std::move(cache_dir);
    world.work_dir_ = std::move(work_dir);
    world.source_ = std::move(source);
    return world;
}

// Returns bytes in every case. The lambdas below take p by reference and run after the two
// replacements, so the log shows the adjusted path.
std::string ConfigurableWorld::file(std::string_view path) const {
    std::string p(path);
    replace_first(p, "brivo:/assets/", "brivo://assets/");
    replace_first(p, "vantle://assets/", "vantle:/assets/");

    const auto answer = [&](std::string_view outcome, const std::optional<fs::path>& disk, std::string bytes,
                            const std::string& why) {
        pdf_img_log::log_file_resolve(p, outcome, disk, std::string_view(bytes), why);
        return bytes;
    };
    const auto placeholder = [&](const std::optional<fs::path>& disk, const std::string& why) {
        return answer("fallback_404_svg", disk, std::string(detail::missing_image_for(p)), why);
    };

    if (const auto asset = resolve_embedded_asset(p))
        return answer("embedded_asset", std::nullopt, std::string(*asset), "source=vantle-embedded");

    if (p.starts_with(REMOTE_PREFIX)) {
        const auto key = parse_key(std::string_view(p).substr(REMOTE_PREFIX.size()));
        if (!key) return placeholder(std::nullopt, "reason=invalid_remote_hash");
        const auto ext = image_exts_.find(*key);
        if (ext == image_exts_.end())
            return placeholder(std::nullopt, fmt::format("hash={} reason=ext_not_in_map map={}", *key,
                                                         images::extensions_debug(image_exts_)));
        // Key and extension are joined with nothing between them, so the mapped extension has to
        // bring its own dot: 42 and ".png" give "42.png".
        const fs::path disk = cache_dir_ / "pdf_images" / fmt::format("{}{}", *key, ext->second);
        auto [read, bytes] = read_disk_file(disk);
        if (read == Read::Missing)
            return placeholder(disk, fmt::format("hash={} mapped_ext={} reason=file_missing", *key, ext->second));
        if (read == Read::Failed)
            return placeholder(disk, fmt::format("hash={} mapped_ext={} reason=read_failed", *key, ext->second));
        return answer("remote_cache_hit", disk, std::move(bytes),
                      fmt::format("hash={} mapped_ext={}", *key, ext->second));
    }

    if (p.size() > 14 && p.starts_with(UPLOAD_PREFIX)) {
        // A path with the upload prefix is settled in this branch and does not go on to the
        // workspace lookup.
        if (!work_dir_) return placeholder(std::nullopt, "reason=no_work_dir");
        const auto disk = images::resolve_brivo_asset_path(*work_dir_, p);
        if (!disk) return placeholder(std::nullopt, "reason=resolve_path_failed");
        auto [read, bytes] = read_disk_file(*disk);
        if (read == Read::Missing) return placeholder(disk, "reason=file_missing");
        if (read == Read::Failed) return placeholder(disk, "reason=read_failed");
        return answer("brivo_asset_hit", disk, std::move(bytes), "source=local");
    }

    // Any failed read here, whether refused, absent, too large or incomplete, ends in the
    // "unresolved" placeholder.
    if (work_dir_) {
        if (auto bytes = read_workspace_file(*work_dir_, p))
            return answer("work_dir_hit", std::nullopt, std::move(*bytes), "source=work_dir");
    }
    return placeholder(std::nullopt, "reason=unresolved");
}

base::Result<engine::CompileOutcome> ConfigurableWorld::compile(engine::Engine& engine) const {
    engine::CompileJob job;
    job.format = engine::OutputFormat::Pdf;
    job.font_dirs = font_dirs_;
    // The callback's type allows "no such file", but file() has a placeholder ready, so the
    // optional is always filled.
    return detail::compile_in_rounds(
        engine, std::move(job), source_, cache_dir_,
        [this](std::string_view path) -> std::optional<std::string> { return file(path); });
}

}  // namespace vantle_typst::world
