#include "lumora/prepare_assets.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "base/async/parallel.hpp"
#include "base/err/os_error.hpp"
#include "base/hash/digest.hpp"
#include "base/os/read_to_end.hpp"
#include "base/os/unique_fd.hpp"
#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "lumora/cache_path.hpp"
#include "lumora/prepare_variant.hpp"

namespace vnkn_serve::lumora_thumbs {

namespace {

using Failure = std::unexpected<LumoraThumbsError>;

// Decoded pixels may take this much memory, whatever their count.
constexpr std::uint64_t kMaxPixelBytes = 512ull << 20;

constexpr std::string_view kWebp = "image/webp";

bool is_regular_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The non-zero sides, ascending, each once.
std::vector<std::uint32_t> side_list(std::vector<std::uint32_t> sides) {
    std::erase(sides, 0u);
    std::sort(sides.begin(), sides.end());
    sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
    return sides;
}

// The media type of a source passed through unconverted, by its extension: the text after the
// last dot of its file name, ASCII letters lowered.
std::optional<std::string_view> passthrough_type(const std::string& local_path) {
    const std::string name = std::filesystem::path(local_path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || !base::text::is_valid_utf8(name.substr(dot + 1))) return std::nullopt;
    const std::string extension = base::text::ascii_lowercase(name.substr(dot + 1));
    if (extension == "gif") return "image/gif";
    if (extension == "svg" || extension == "svgz") return "image/svg+xml";
    return std::nullopt;
}

std::string path_text(const std::filesystem::path& path) { return base::text::from_utf8_lossy(path.native()); }

std::expected<std::string, LumoraThumbsError> read_source(const std::string& local_path) {
    auto fail = [&](int err) { return Failure(LumoraThumbsError{"io", fmt::format("read {}: {}", local_path, base::err::os_error_text(err))}); };
    base::os::UniqueFd fd(::open(local_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(errno);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return fail(errno);
    auto bytes = base::os::read_to_end(fd.get(), static_cast<std::uint64_t>(st.st_size));
    if (!bytes) return Failure(LumoraThumbsError{"io", fmt::format("read {}: {}", local_path, base::err::os_error_text(bytes.error()))});
    return std::move(*bytes);
}

LumoraPreparedVariant converted(std::uint32_t side, const std::filesystem::path& path) {
    return {side, path_text(path), std::string(kWebp), false};
}

// The renditions of one image from its bytes: reused when all exist, else made from one decode.
std::expected<std::vector<LumoraPreparedVariant>, LumoraThumbsError> convert(const std::filesystem::path& root,
                                                                             const std::string& bytes,
                                                                             const std::vector<std::uint32_t>& sides) {
    const std::string hash = base::hash::sha256_hex(bytes);
    const auto paths = collect_cache_paths(sides, root, hash);
    std::vector<LumoraPreparedVariant> variants;
    if (std::all_of(paths.begin(), paths.end(), [](const auto& p) { return cache_file_complete(p.second); })) {
        for (const auto& [side, path] : paths) variants.push_back(converted(side, path));
        return variants;
    }
    auto decoded = base::image::decode(bytes, {.max_pixels = UINT64_MAX, .max_pixel_bytes = kMaxPixelBytes});
    if (!decoded) return Failure(LumoraThumbsError{"decode", "decode: " + decoded.error().display_chain()});
    const base::image::Image rgb = base::image::to_rgb(std::move(*decoded));
    std::vector<std::filesystem::path> made(sides.size());
    auto done = base::async::run_parallel(sides.size(), [&](std::size_t i) -> base::Result<void> {
        auto variant = prepare_variant(root, hash, rgb, sides[i]);
        if (!variant) return std::unexpected(base::Error(variant.error().message).with_record(variant.error()));
        made[i] = std::move(variant->second);
        return {};
    });
    if (!done) return Failure(*done.error().find<LumoraThumbsError>());
    for (std::size_t i = 0; i < sides.size(); ++i) variants.push_back(converted(sides[i], made[i]));
    return variants;
}

}  // namespace

std::expected<LumoraPrepareAssetsOut, LumoraThumbsError> prepare_assets(const LumoraPrepareAssetsForm& form) {
    const std::string root_text(base::text::trim(form.cache_root));
    if (root_text.empty()) return Failure(LumoraThumbsError::invalid("cacheRoot required"));
    const std::filesystem::path root(root_text);
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec)
        return Failure(LumoraThumbsError{"io", fmt::format("mkdir cacheRoot {}: {}", root_text, base::err::os_error_text(ec))});
    LumoraPrepareAssetsOut out;
    for (const auto& item : form.items) {
        if (!is_regular_file(item.local_path))
            return Failure(LumoraThumbsError{"not_found", fmt::format("not a file: {}", item.local_path)});
        const auto sides = side_list(item.max_sides);
        if (sides.empty()) return Failure(LumoraThumbsError::invalid("maxSides empty or all zero"));
        LumoraPreparedAsset asset{item.local_path, {}};
        if (auto type = passthrough_type(item.local_path)) {
            auto canonical = std::filesystem::canonical(item.local_path, ec);
            const std::string path = ec ? base::text::from_utf8_lossy(item.local_path) : path_text(canonical);
            for (std::uint32_t side : sides) asset.variants.push_back({side, path, std::string(*type), true});
        } else {
            auto bytes = read_source(item.local_path);
            if (!bytes) return Failure(std::move(bytes.error()));
            auto variants = convert(root, *bytes, sides);
            if (!variants) return Failure(std::move(variants.error()));
            asset.variants = std::move(*variants);
        }
        out.items.push_back(std::move(asset));
    }
    return out;
}

}  // namespace vnkn_serve::lumora_thumbs
