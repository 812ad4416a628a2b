#include "publish/push/sync_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/async/parallel.hpp"
#include "base/os/read_to_end.hpp"
#include "base/os/unique_fd.hpp"

namespace vnkn_serve::publish::push {

namespace fsys = std::filesystem;

namespace {

// The folders of one level of a walk, relative to its root ("" for the root itself).
using Level = std::vector<fsys::path>;

// What the walk found in one folder: the folders to walk next, and what the visits kept.
template <class Kept>
struct Found {
    Level folders;
    std::vector<Kept> kept;
};

// Walks the folders below `root` level by level, each level's folders side by side on the
// processors' pool (every folder's place is its own: visits of one level never touch what another
// folder of it holds). `visit(rel, entry, found)` sees each entry of a folder, in the order the
// file system lists them, by its path relative to `root`; it puts a folder to walk into
// found.folders and what it keeps into found.kept. A folder that cannot be listed is passed over,
// as an unreadable entry is. Returns what was kept, in the order of the levels, of their folders
// and of the visits; the first failure of a visit in that order ends the walk.
template <class Kept, class Visit>
PushResult<std::vector<Kept>> walk_levels(const fsys::path& root, const Visit& visit) {
    std::vector<Kept> kept;
    Level level{fsys::path()};
    while (!level.empty()) {
        std::vector<Found<Kept>> found(level.size());
        std::vector<std::optional<WorkspaceError>> failures(level.size());
        (void)base::async::run_parallel(level.size(), [&](std::size_t i) -> base::Result<void> {
            std::error_code ec;
            fsys::directory_iterator it(root / level[i], fsys::directory_options::skip_permission_denied, ec);
            for (; !ec && it != fsys::directory_iterator(); it.increment(ec)) {
                failures[i] = visit(level[i] / it->path().filename(), *it, found[i]);
                if (failures[i]) return base::err::fail("walk stopped");
            }
            return {};
        });
        for (auto& failure : failures)
            if (failure) return std::unexpected(std::move(*failure));
        level.clear();
        for (auto& one : found) {
            std::ranges::move(one.folders, std::back_inserter(level));
            std::ranges::move(one.kept, std::back_inserter(kept));
        }
    }
    return kept;
}

fsys::file_type type_of(const fsys::directory_entry& entry) {
    std::error_code ec;
    const auto type = entry.symlink_status(ec).type();
    return ec ? fsys::file_type::none : type;
}

// Clears the place of a folder (`folder`) or a file to be written: a link there is removed, never
// written through, and so is an entry of the other kind (a page that was a folder and is now a
// file, or the reverse).
std::error_code clear_place(const fsys::path& target, bool folder) {
    std::error_code ec;
    const auto type = fsys::symlink_status(target, ec).type();
    if (ec) return ec.value() == ENOENT || ec.value() == ENOTDIR ? std::error_code{} : ec;
    if (type == fsys::file_type::symlink || (folder && type != fsys::file_type::directory))
        fsys::remove(target, ec);
    else if (!folder && type == fsys::file_type::directory)
        fsys::remove_all(target, ec);
    return ec;
}

// Removes what the source lacks (the test follows links); the repository folder, and any folder
// named ".git", stays. What lies below an entry removed goes with it. Failures are left alone:
// the copy phase or the commit shows them.
void remove_missing(const fsys::path& source, const fsys::path& dest) {
    auto gone = walk_levels<fsys::path>(
        dest, [&](const fsys::path& rel, const fsys::directory_entry& entry, Found<fsys::path>& found) {
            if (rel.filename() == ".git") return std::optional<WorkspaceError>();
            std::error_code missing;
            if (!fsys::exists(source / rel, missing))
                found.kept.push_back(entry.path());
            else if (type_of(entry) == fsys::file_type::directory)
                found.folders.push_back(rel);
            return std::optional<WorkspaceError>();
        });
    for (const auto& path : gone.value_or(std::vector<fsys::path>())) {
        std::error_code ignored;
        fsys::remove_all(path, ignored);  // a link goes itself, never what it points to
    }
}

// Whether `target` is a regular file (not a link) with the bytes and permission bits of the
// regular file `source`. Such a file is left as it is, so the index's record of it still holds
// and the commit need not read it again.
bool holds_same_file(const fsys::path& source, const fsys::path& target) {
    struct stat source_st{}, target_st{};
    if (::stat(source.c_str(), &source_st) != 0 || ::lstat(target.c_str(), &target_st) != 0) return false;
    if (!S_ISREG(target_st.st_mode) || source_st.st_size != target_st.st_size ||
        (source_st.st_mode & 07777) != (target_st.st_mode & 07777))
        return false;
    base::os::UniqueFd a(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    base::os::UniqueFd b(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!a || !b) return false;
    const auto size = static_cast<std::uint64_t>(source_st.st_size);
    auto left = base::os::read_to_end(a.get(), size, size);
    auto right = base::os::read_to_end(b.get(), size, size);
    return left && right && *left == *right;
}

struct FileToMirror {
    fsys::path source;
    fsys::path target;
};

// The file copied to its target unless the target holds it already; the bytes copied.
PushResult<std::uintmax_t> mirror_file(const FileToMirror& file) {
    if (holds_same_file(file.source, file.target)) return 0;
    std::error_code ec = clear_place(file.target, false);
    if (!ec) fsys::copy_file(file.source, file.target, fsys::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(push_io_error("copy " + file.source.string(), ec));
    std::error_code unknown_size;
    const auto size = fsys::file_size(file.source, unknown_size);
    return unknown_size ? 0 : size;
}

// The listed files side by side on the processors' pool: each one's place is its own (the targets
// differ, and no target lies below another, since a file of the source holds no entries). The
// answer is the failure of the first file in the walk's order that failed.
PushResult<std::uintmax_t> mirror_files(const std::vector<FileToMirror>& files) {
    std::vector<PushResult<std::uintmax_t>> outcomes(files.size(), std::uintmax_t{0});
    (void)base::async::run_parallel(files.size(), [&](std::size_t i) -> base::Result<void> {
        outcomes[i] = mirror_file(files[i]);
        if (!outcomes[i]) return base::err::fail("copy failed");
        return {};
    });
    std::uintmax_t copied = 0;
    for (auto& outcome : outcomes) {
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        copied += *outcome;
    }
    return copied;
}

}  // namespace

PushResult<fsys::path> real_folder_beneath(const fsys::path& root, const fsys::path& rel, std::string_view prefix) {
    fsys::path at = root;
    for (const auto& part : rel) {
        at /= part;
        std::error_code ec = clear_place(at, true);
        if (!ec) fsys::create_directory(at, ec);
        if (ec) return std::unexpected(push_io_error(prefix, ec));
    }
    return at;
}

PushResult<std::uintmax_t> sync_dir(const fsys::path& source, const fsys::path& dest) {
    std::error_code ec;
    if (fsys::is_directory(dest, ec)) {
        remove_missing(source, dest);
    } else if (fsys::create_directories(dest, ec); ec) {
        return std::unexpected(push_io_error("mkdir", ec));
    }
    // A folder is made in its place as the walk meets it, before anything inside it; the regular
    // files are listed for the copy. Links, devices and sockets are not copied; an unreadable
    // entry is skipped.
    auto files = walk_levels<FileToMirror>(source,
                                           [&](const fsys::path& rel, const fsys::directory_entry& entry,
                                               Found<FileToMirror>& found) -> std::optional<WorkspaceError> {
                                               const fsys::path target = dest / rel;
                                               const auto type = type_of(entry);
                                               if (type == fsys::file_type::directory) {
                                                   std::error_code made = clear_place(target, true);
                                                   if (!made) fsys::create_directory(target, made);
                                                   if (made) return push_io_error("mkdir", made);
                                                   found.folders.push_back(rel);
                                               } else if (type == fsys::file_type::regular) {
                                                   found.kept.push_back({entry.path(), target});
                                               }
                                               return std::nullopt;
                                           });
    if (!files) return std::unexpected(std::move(files.error()));
    return mirror_files(*files);
}

}  // namespace vnkn_serve::publish::push
