/*
 * Renames and deletes entries of the work dir, working on a parent folder descriptor plus a name.
 * A rename checks both paths, makes sure that the source exists, opens the target's folder and
 * moves without replacing. A deletion treats folders and other entries differently. Refused and
 * failed renames pass through small helpers that log the error and hand it back.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "fs/file_io.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/path_segment.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vnkn_serve/fs/ops.hpp"
#include "vnkn_serve/support_log.hpp"

namespace vnkn_serve::fs {
namespace {

FsError rename_refused(std::string_view from, std::string_view to, FsError error) {
    support_log::runtime_log("error", "fs rename failed", fmt::format("from={} to={} code={}", from, to, error.code));
    return error;
}

FsError rename_io_failed(std::string_view from, std::string_view to, FsError error) {
    support_log::runtime_log("error", "fs rename failed",
                             fmt::format("from={} to={} code=io message={}", from, to, error.message));
    return error;
}

// Whether the entry `name` of the (perhaps missing) folder `folder` exists; `st` receives it.
bool entry_in(const GuardedFolder& folder, struct stat& st) {
    // The folder is tested first because it may be missing. Links are not followed, so a dangling
    // link still counts as an existing entry.
    return folder.folder && ::fstatat(folder.folder.get(), folder.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

FsResult<DirEntryOut> rename_item(const WorkDir& work_dir, std::string_view from_in, std::string_view to_in) {
    const std::string from = rel_path::normalize_rel_path(from_in);
    std::string to = rel_path::normalize_rel_path(to_in);
    if (auto valid = path_segment::validate_rel_path_segments(to); !valid)
        return std::unexpected(std::move(valid.error()));
    auto src = open_entry_folder(work_dir, from, nullptr);
    if (!src) return std::unexpected(std::move(src.error()));
    // Guards the target before its folders are opened with dirs below, so a refused path ends the
    // rename early. Only the error is used.
    if (auto dst = guard_entry(work_dir, to); !dst) return std::unexpected(std::move(dst.error()));

    struct stat st{};
    if (!entry_in(*src, st)) return std::unexpected(rename_refused(from, to, detail::not_found(from)));
    MadeDirs dirs;
    GuardedEntry dst_entry;
    auto dst = open_entry_folder(work_dir, to, &dirs, &dst_entry);
    if (!dst) {
        if (dst.error().code == fs_code::io) return std::unexpected(rename_io_failed(from, to, std::move(dst.error())));
        return std::unexpected(std::move(dst.error()));
    }
    // Answers the usual case of a taken name. An entry created after this check is caught by the
    // no-replace rename, whose file_exists gives the same answer.
    if (entry_in(*dst, st)) return std::unexpected(rename_refused(from, to, detail::already_exists(to)));

    if (auto ec = rename_no_replace_at(src->folder.get(), src->name, dst->folder.get(), dst->name)) {
        if (ec == std::errc::file_exists) return std::unexpected(rename_refused(from, to, detail::already_exists(to)));
        return std::unexpected(rename_io_failed(from, to, detail::io(ec)));
    }
    dirs.keep();
    support_log::runtime_log("ops", "fs rename ok", fmt::format("from={} to={}", from, to));
    // Flags of 0 follow links, unlike entry_in: a renamed link to a folder is reported as a
    // folder, and a dangling link as none. A failed stat does not undo or fail the rename.
    const bool is_dir = ::fstatat(dst->folder.get(), dst->name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
    return DirEntryOut{detail::file_name_text(dst_entry.path), std::move(to), is_dir};
}

FsResult<void> delete_item(const WorkDir& work_dir, std::string_view rel_in) {
    const std::string rel = rel_path::normalize_rel_path(rel_in);
    // An empty path names the work dir itself, which must not be deleted.
    if (rel.empty()) return fs_fail(fs_code::path_invalid, "empty path");
    auto entry = open_entry_folder(work_dir, rel, nullptr);
    if (!entry) return std::unexpected(std::move(entry.error()));

    struct stat st{};
    if (!entry_in(*entry, st)) return std::unexpected(detail::not_found(rel));
    // st describes the entry itself, so a link to a folder skips this branch and unlinkat removes
    // just the link, not what it points to.
    if (S_ISDIR(st.st_mode)) {
        StagingFolder staging(entry->root.get());
        if (auto ec = remove_folder_at(entry->folder.get(), entry->name, staging.fd()))
            return std::unexpected(detail::io(ec));
        return {};
    }
    if (::unlinkat(entry->folder.get(), entry->name.c_str(), 0) != 0)
        return std::unexpected(detail::io(detail::last_error()));
    return {};
}

}  // namespace vnkn_serve::fs
