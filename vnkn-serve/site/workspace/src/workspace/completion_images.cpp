/*
 * Completes Markdown image targets by walking the workspace folder on disk instead of asking the
 * index. The walk skips pruned folders, keeps regular files with an image extension and matches
 * their name and path against the typed term. The matches are sorted, cut to the item limit and
 * written as paths relative to the editing file.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "quillo_utils/fs_ignore.hpp"
#include "quillo_utils/rel_path.hpp"
#include "workspace/completion.hpp"
#include "workspace/completion_parts.hpp"

namespace vnkn_serve::workspace::completion {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 6> kImageExtensions = {"png", "jpg", "gif", "svg", "jpeg", "webp"};

// One matching file: a lower match is better, modified is in seconds since the Unix epoch, and rel
// is the path below the root with forward slashes.
struct Image {
    std::uint8_t match;
    std::uint64_t modified;
    std::string name;
    std::string rel;
};

// Folders the walk does not enter, the root included.
bool is_pruned_folder(const fs::path& folder) {
    const std::string name = folder.filename().string();
    return name == "node_modules" || name == ".DS_Store" || name.starts_with('.');
}

// The extension is compared without its dot and in lower case, so "Photo.JPG" passes. A file named
// just ".png" has no extension and fails.
bool is_image(const fs::path& file) {
    std::string extension = file.extension().string();
    if (extension.empty()) return false;
    extension = base::text::ascii_lowercase(std::string_view(extension).substr(1));
    return std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) != kImageExtensions.end();
}

// Gives 0 when the time can't be read or lies before 1970, which sorts such a file behind those
// with a known time.
std::uint64_t modified_seconds(const fs::directory_entry& entry) {
    std::error_code ec;
    const auto written = entry.last_write_time(ec);
    if (ec) return 0;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch());
    return seconds.count() > 0 ? static_cast<std::uint64_t>(seconds.count()) : 0;
}

}  // namespace

std::vector<CompletionItem> completion_md_images(const fs::path& root, std::string_view from_file,
                                                 std::string_view keyword) {
    const std::string term = link_term(keyword);
    std::vector<Image> images;
    std::error_code ec;
    if (!fs::is_directory(root, ec) || is_pruned_folder(root)) return {};
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    std::size_t files = 0;
    // An error while advancing ends the walk, but the images found so far are still ranked and
    // returned.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        // The status of the entry itself is read, not of a link's target, so symbolic links to
        // folders or images are passed over.
        const auto type = entry.symlink_status(type_ec).type();
        if (type == fs::file_type::directory) {
            // Must be set before the iterator advances, as that step would enter the folder.
            if (is_pruned_folder(entry.path())) it.disable_recursion_pending();
            continue;
        }
        if (type != fs::file_type::regular) continue;
        // The limit counts regular files of any type, not just images, which bounds the walk in a
        // folder with few images.
        if (++files > kMaxWalkedFiles) break;
        if (!is_image(entry.path())) continue;
        std::string rel = base::text::from_utf8_lossy(entry.path().lexically_relative(root).string());
        std::replace(rel.begin(), rel.end(), '\\', '/');
        rel = rel_path::normalize_rel_path(rel);
        if (rel.empty() || fs_ignore::should_skip_rel_path(rel, true)) continue;
        std::string name = entry.path().filename().string();
        // A name that is not valid UTF-8 is emptied; the file can still match through its lossily
        // converted path.
        if (!base::text::is_valid_utf8(name)) name.clear();
        const auto match = match_of(term, name, rel);
        if (!match) continue;
        images.push_back({*match, modified_seconds(entry), std::move(name), std::move(rel)});
    }
    const bool by_match = !term.empty();
    // Files of equal match and time keep the order of the walk.
    std::stable_sort(images.begin(), images.end(), [by_match](const Image& a, const Image& b) {
        if (by_match && a.match != b.match) return a.match < b.match;
        return a.modified > b.modified;
    });
    std::vector<CompletionItem> out;
    for (const auto& image : images) {
        if (out.size() == kMaxLinkItems) break;
        out.push_back({rel_path_between(from_file, image.rel), fmt::format("{} · {}", image.name, image.rel)});
    }
    return out;
}

}  // namespace vnkn_serve::workspace::completion
