/*
 * Maps upload URLs to files under the work folder and decides which image URLs may go on to the
 * engine. preflight_image_url passes a URL through unchanged or swaps it for MISSING_IMAGE_URL
 * with a warning, so a bad image is not reported as an error here. For upload URLs it relies on
 * resolve_brivo_asset_path, which cuts a fixed-length id from the URL, derives two folder levels
 * from it and searches the inner folder for a matching file.
 */
#include "vantle_typst/images.hpp"

#include "base/hash/siphash.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "images/log_target.hpp"
#include "vantle_typst/world.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace vantle_typst::images {

namespace {

constexpr std::string_view UPLOAD_PREFIX = "brivo://assets/";
constexpr std::size_t ID_BYTES = 12;

std::string_view path_part(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::uint64_t url_to_u64_hash(std::string_view url) { return base::hash::siphash13_str(url); }

std::optional<std::filesystem::path> resolve_brivo_asset_path(const std::filesystem::path& work_dir,
                                                              std::string_view url) {
    std::string_view rest = path_part(url);
    if (rest.size() < UPLOAD_PREFIX.size() || rest.substr(0, UPLOAD_PREFIX.size()) != UPLOAD_PREFIX)
        return std::nullopt;
    rest.remove_prefix(UPLOAD_PREFIX.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const auto dot = rest.rfind('.');
    // The id must lie wholly before the last dot. This also proves that rest is longer than
    // ID_BYTES, so the indexing below stays in range: in "abcdef123456.png" the dot is at 12 and
    // rest[12] exists.
    if (dot == std::string_view::npos || dot < ID_BYTES) return std::nullopt;
    // A cut inside a multi-byte character would leave broken UTF-8 in a folder name or in the id.
    for (std::size_t cut : {std::size_t{2}, std::size_t{4}, ID_BYTES})
        if (is_continuation(rest[cut])) return std::nullopt;
    const std::string_view id = rest.substr(0, ID_BYTES);
    // The id's bytes name the folders: no separators or dot names may come out of it.
    const std::string_view first = id.substr(0, 2), second = id.substr(2, 2);
    for (std::string_view part : {first, second})
        if (part.find('/') != std::string_view::npos || part == "." || part == "..") return std::nullopt;
    // The id "abcdef123456" leads to uploads/ab/cd.
    const std::filesystem::path folder = work_dir / "uploads" / std::string(first) / std::string(second);

    // Opened without following links, so the listing stays inside the work folder's own tree.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    // On success the stream owns fd and closedir closes it; only after a failure must fd be closed
    // by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<std::filesystem::path> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        struct stat st{};
        // A symbolic link is judged as itself, not by its target, so it is skipped just like a
        // folder.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!base::text::is_valid_utf8(name)) break;
        // Only the id has to match: a URL ending in .png can find a stored .jpg, and the first
        // match in directory order wins.
        if (name.size() >= ID_BYTES && name.substr(0, ID_BYTES) == id) {
            found = folder / std::string(name);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string preflight_image_url(std::string_view destination, const std::optional<std::filesystem::path>& work_dir) {
    const std::string_view path = path_part(destination);
    if (path.size() < UPLOAD_PREFIX.size() || destination.substr(0, UPLOAD_PREFIX.size()) != UPLOAD_PREFIX) {
        // The engine refuses to read above its root and would fail the whole export.
        if (world::virtual_path(destination)) return std::string(destination);
        base::log::warn(LOG_TARGET, "pdf_img: preflight outside root url={} -> {}", destination, MISSING_IMAGE_URL);
        return std::string(MISSING_IMAGE_URL);
    }
    if (!work_dir) {
        base::log::warn(LOG_TARGET, "pdf_img: preflight no work_dir url={} -> {}", destination, MISSING_IMAGE_URL);
        return std::string(MISSING_IMAGE_URL);
    }
    // The path found serves only as a yes or no; the URL goes on with its query or fragment
    // intact.
    if (resolve_brivo_asset_path(*work_dir, destination)) return std::string(destination);
    base::log::warn(LOG_TARGET, "pdf_img: preflight miss url={} -> {}", destination, MISSING_IMAGE_URL);
    return std::string(MISSING_IMAGE_URL);
}

}  // namespace vantle_typst::images
