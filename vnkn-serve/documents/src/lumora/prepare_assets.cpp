#include "lumora/prepare_assets.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/async/parallel.hpp"
#include "base/async/processors.hpp"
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
    auto fail = [&](int err) {
        return Failure(LumoraThumbsError{"io", fmt::format("read {}: {}", local_path, base::err::os_error_text(err))});
    };
    base::os::UniqueFd fd(::open(local_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(errno);
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return fail(errno);
    auto bytes = base::os::read_to_end(fd.get(), static_cast<std::uint64_t>(st.st_size));
    if (!bytes)
        return Failure(
            LumoraThumbsError{"io", fmt::format("read {}: {}", local_path, base::err::os_error_text(bytes.error()))});
    return std::move(*bytes);
}

LumoraPreparedVariant converted(std::uint32_t side, const std::filesystem::path& path) {
    return {side, path_text(path), std::string(kWebp), false};
}

// The decoded pixels of the images of one batch may take this much memory together; an image
// larger than that alone makes a batch of its own.
constexpr std::uint64_t kBatchPixelBytes = 256ull << 20;

// One item of the request on its way: checked, read, then hashed and decoded, its renditions made
// and stored.
struct Job {
    std::vector<std::uint32_t> sides;
    LumoraPreparedAsset asset;
    // Whether the source is converted (not passed through).
    bool convert = false;
    std::string bytes;
    // The 8-bit RGB its decode would hold, by its header; 0 when unknown.
    std::uint64_t pixel_bytes = 0;
    std::string hash;
    std::optional<base::image::Image> rgb;
    std::vector<PreparedVariant> variants;
    std::optional<LumoraThumbsError> error;
};

// Steps 3.1 to 3.4 of one item: the checks in their order and the read; a pass-through item is
// complete here.
std::expected<Job, LumoraThumbsError> admit(const LumoraPrepareAssetItem& item) {
    if (!is_regular_file(item.local_path))
        return Failure(LumoraThumbsError{"not_found", fmt::format("not a file: {}", item.local_path)});
    Job job;
    job.sides = side_list(item.max_sides);
    job.asset.local_path = item.local_path;
    if (job.sides.empty()) return Failure(LumoraThumbsError::invalid("maxSides empty or all zero"));
    if (auto type = passthrough_type(item.local_path)) {
        std::error_code ec;
        auto canonical = std::filesystem::canonical(item.local_path, ec);
        const std::string path = ec ? base::text::from_utf8_lossy(item.local_path) : path_text(canonical);
        for (std::uint32_t side : job.sides) job.asset.variants.push_back({side, path, std::string(*type), true});
        return job;
    }
    auto bytes = read_source(item.local_path);
    if (!bytes) return Failure(std::move(bytes.error()));
    job.convert = true;
    job.bytes = std::move(*bytes);
    if (auto size = base::image::probe(job.bytes)) job.pixel_bytes = std::uint64_t{size->width} * size->height * 3;
    return job;
}

// Steps 3.5 to 3.7 up to the decode: the hash, the cache check, the pixels.
void hash_and_decode(const std::filesystem::path& root, Job& job) {
    job.hash = base::hash::sha256_hex(job.bytes);
    const auto paths = collect_cache_paths(job.sides, root, job.hash);
    if (std::all_of(paths.begin(), paths.end(), [](const auto& p) { return cache_file_complete(p.second); })) {
        for (const auto& [side, path] : paths) job.asset.variants.push_back(converted(side, path));
    } else {
        auto decoded = base::image::decode(
            job.bytes, {.max_pixels = UINT64_MAX, .max_pixel_bytes = kMaxPixelBytes});
        if (decoded)
            job.rgb = base::image::to_rgb(std::move(*decoded));
        else
            job.error = LumoraThumbsError{"decode", "decode: " + decoded.error().display_chain()};
    }
    std::string().swap(job.bytes);
}

base::Result<void> as_result(std::expected<void, LumoraThumbsError> done) {
    if (done) return {};
    return std::unexpected(base::Error(done.error().message).with_record(done.error()));
}

// The assets of `jobs`, in order, or the error of the first failing one; a job is stored only
// when every job before it succeeded. The sources decode side by side, then the sides of all of
// them are made side by side (the largest first), then each job's files are written, job after job.
std::expected<std::vector<LumoraPreparedAsset>, LumoraThumbsError> run_batch(const std::filesystem::path& root,
                                                                             std::vector<Job>& jobs) {
    std::vector<std::size_t> converting;
    for (std::size_t j = 0; j < jobs.size(); ++j)
        if (jobs[j].convert) converting.push_back(j);
    (void)base::async::run_parallel(converting.size(), [&](std::size_t i) -> base::Result<void> {
        hash_and_decode(root, jobs[converting[i]]);
        return {};
    });
    // The sides to make, of the jobs before the first that failed.
    struct Task {
        std::size_t job;
        std::size_t side;
    };
    std::vector<Task> tasks;
    for (std::size_t j = 0; j < jobs.size() && !jobs[j].error; ++j) {
        if (!jobs[j].rgb) continue;
        jobs[j].variants.resize(jobs[j].sides.size());
        for (std::size_t k = 0; k < jobs[j].sides.size(); ++k) tasks.push_back({j, k});
    }
    std::stable_sort(tasks.begin(), tasks.end(), [&](const Task& a, const Task& b) {
        return jobs[a.job].sides[a.side] > jobs[b.job].sides[b.side];
    });
    // A failure stops the tasks of its job and of the jobs after it that have not started.
    std::mutex lock;
    std::size_t first_failed = jobs.size();
    (void)base::async::run_parallel(tasks.size(), [&](std::size_t i) -> base::Result<void> {
        const Task task = tasks[i];
        Job& job = jobs[task.job];
        {
            std::lock_guard guard(lock);
            if (task.job >= first_failed) return {};
        }
        auto variant = prepare_variant(root, job.hash, *job.rgb, job.sides[task.side]);
        std::lock_guard guard(lock);
        if (variant) {
            job.variants[task.side] = std::move(*variant);
        } else if (!job.error) {
            job.error = std::move(variant.error());
            first_failed = std::min(first_failed, task.job);
        }
        return {};
    });
    std::vector<LumoraPreparedAsset> assets;
    for (Job& job : jobs) {
        job.rgb.reset();
        if (job.error) return Failure(std::move(*job.error));
        if (!job.variants.empty()) {
            auto stored = base::async::run_parallel(
                job.variants.size(), [&](std::size_t k) { return as_result(store_variant(job.variants[k])); });
            if (!stored) return Failure(*stored.error().find<LumoraThumbsError>());
            for (const auto& variant : job.variants)
                job.asset.variants.push_back(converted(variant.side, variant.path));
        }
        assets.push_back(std::move(job.asset));
    }
    return assets;
}

}  // namespace

std::expected<LumoraPrepareAssetsOut, LumoraThumbsError> prepare_assets(const LumoraPrepareAssetsForm& form) {
    const std::string root_text(base::text::trim(form.cache_root));
    if (root_text.empty()) return Failure(LumoraThumbsError::invalid("cacheRoot required"));
    const std::filesystem::path root(root_text);
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec)
        return Failure(
            LumoraThumbsError{"io", fmt::format("mkdir cacheRoot {}: {}", root_text, base::err::os_error_text(ec))});
    // Items are checked and read in order and converted in batches of up to one image per
    // processor; the first failing item ends the call once the items before it are stored.
    const std::size_t per_batch = base::async::available_processors();
    LumoraPrepareAssetsOut out;
    std::size_t next = 0;
    std::optional<Job> carried;
    std::optional<LumoraThumbsError> stop;
    while (true) {
        std::vector<Job> batch;
        std::size_t converting = 0;
        std::uint64_t pixel_bytes = 0;
        while (!stop) {
            if (!carried) {
                if (next == form.items.size()) break;
                auto job = admit(form.items[next++]);
                if (!job) {
                    stop = std::move(job.error());
                    break;
                }
                carried = std::move(*job);
            }
            if (carried->convert) {
                if (converting == per_batch ||
                    (converting > 0 && pixel_bytes + carried->pixel_bytes > kBatchPixelBytes))
                    break;
                ++converting;
                pixel_bytes += carried->pixel_bytes;
            }
            batch.push_back(std::move(*carried));
            carried.reset();
        }
        if (batch.empty()) break;
        auto assets = run_batch(root, batch);
        if (!assets) return Failure(std::move(assets.error()));
        for (auto& asset : *assets) out.items.push_back(std::move(asset));
    }
    if (stop) return Failure(std::move(*stop));
    return out;
}

}  // namespace vnkn_serve::lumora_thumbs
