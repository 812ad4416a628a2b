#include "quillo_utils/guarded_open.hpp"

#include <fcntl.h>

#include <cerrno>

#include "base/err/os_error.hpp"

namespace vnkn_serve::fs {
namespace {

namespace sfs = std::filesystem;

// How often a guard is repeated when the tree changed between its check and the open.
constexpr int kGuardAttempts = 3;

// The errors by which an open beneath the work-dir reports a link or a way out on its path.
bool is_swapped(const std::error_code& ec) {
    return ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::cross_device_link;
}

FsError escaped_or_io(const std::error_code& ec) { return is_swapped(ec) ? path_escape_error() : io_error(ec); }

}  // namespace

namespace {

FdResult open_root(const sfs::path& root) {
    int fd = ::open(root.c_str(), kFolderFlags | O_CLOEXEC);
    if (fd < 0) return std::unexpected(base::err::errno_code(errno));
    return UniqueFd(fd);
}

// Opens `g`'s existing part as a folder and walks down its missing names (made through `made`,
// or answered as a folder not open when `made` is null), all but the last `keep_last` ones.
FsResult<GuardedFolder> open_folder_of(const Guarded& g, std::size_t keep_last, MadeDirs* made) {
    auto root = open_root(g.root);
    if (!root) return std::unexpected(io_error(root.error()));
    GuardedFolder out{std::move(*root), {}, {}};
    sfs::path existing = g.existing;
    std::vector<std::string> below = g.missing;
    if (below.size() < keep_last) {
        // The target itself exists: its folder is the parent of the existing part.
        if (existing.empty()) return out;  // the work-dir itself
        below.insert(below.begin(), existing.filename().string());
        existing = existing.parent_path();
    }
    if (keep_last) {
        out.name = below.back();
        below.pop_back();
    }
    auto folder = open_beneath(out.root.get(), existing, kFolderFlags);
    if (!folder) return std::unexpected(escaped_or_io(folder.error()));
    for (const std::string& name : below) {
        if (!made) return out;  // the folder is missing
        auto next = made->descend(folder->get(), name);
        if (!next) return std::unexpected(escaped_or_io(next.error()));
        *folder = std::move(*next);
    }
    out.folder = std::move(*folder);
    return out;
}

}  // namespace

FsResult<GuardedOpen> open_guarded(const sfs::path& work_dir, std::string_view rel, Guard guard, int flags) {
    std::error_code last;
    for (int attempt = 0; attempt < kGuardAttempts; ++attempt) {
        auto guarded = guard == Guard::strict ? guard_strict(work_dir, rel) : guard_lenient(work_dir, rel);
        if (!guarded) return std::unexpected(std::move(guarded.error()));
        if (!guarded->missing.empty()) return GuardedOpen{std::move(*guarded), {}};
        auto root = open_root(guarded->root);
        if (!root) return std::unexpected(io_error(root.error()));
        auto fd = open_beneath(root->get(), guarded->existing, flags);
        if (fd) return GuardedOpen{std::move(*guarded), std::move(*fd)};
        last = fd.error();
        if (last == std::errc::no_such_file_or_directory) continue;  // removed meanwhile: check again
        if (!is_swapped(last)) return std::unexpected(io_error(last));
    }
    if (last == std::errc::no_such_file_or_directory) return std::unexpected(io_error(last));
    return std::unexpected(path_escape_error());
}

FsResult<GuardedFolder> open_target_folder(const sfs::path& work_dir, std::string_view rel, MadeDirs& made,
                                           Guarded* guarded_out) {
    FsError last;
    for (int attempt = 0; attempt < kGuardAttempts; ++attempt) {
        auto guarded = guard_strict(work_dir, rel);
        if (!guarded) return std::unexpected(std::move(guarded.error()));
        auto folder = open_folder_of(*guarded, 1, &made);
        if (folder) {
            if (guarded_out) *guarded_out = std::move(*guarded);
            return folder;
        }
        last = std::move(folder.error());
        if (last != path_escape_error()) return std::unexpected(std::move(last));
    }
    return std::unexpected(std::move(last));
}

FsResult<GuardedFolder> open_entry_folder(const sfs::path& work_dir, std::string_view rel, MadeDirs* made,
                                          GuardedEntry* entry_out) {
    FsError last;
    for (int attempt = 0; attempt < kGuardAttempts; ++attempt) {
        auto entry = guard_entry(work_dir, rel);
        if (!entry) return std::unexpected(std::move(entry.error()));
        auto folder = open_folder_of(entry->folder, 0, made);
        if (folder) {
            folder->name = entry->name;
            if (entry_out) *entry_out = std::move(*entry);
            return folder;
        }
        last = std::move(folder.error());
        if (last != path_escape_error()) return std::unexpected(std::move(last));
    }
    return std::unexpected(std::move(last));
}

}  // namespace vnkn_serve::fs
