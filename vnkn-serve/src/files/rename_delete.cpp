/*
 * Renames and deletes entries below a work-dir. Both operations resolve the paths and examine the
 * entry before they change anything. rename_item makes missing target folders, moves without
 * replacing, and logs the outcome once the paths are accepted. delete_item unlinks a file directly
 * but leaves a folder to remove_folder, which moves it aside first.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include "files/file_io.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/path_segment.hpp"
#include "quillo_utils/rel_path.hpp"
#include "quillo_utils/safe_join.hpp"
#include "quillo_utils/utils.hpp"
#include "vnkn_serve/fs/ops.hpp"
#include "vnkn_serve/support_log.hpp"

namespace vnkn_serve::fs {
namespace {

namespace sfs = std::filesystem;

// Hands the error back after logging it, so a caller can log and fail in one return. Path errors
// in rename_item return earlier and are not logged.
FsError rename_refused(std::string_view from, std::string_view to, FsError error) {
    support_log::runtime_log("error", "fs rename failed", fmt::format("from={} to={} code={}", from, to, error.code));
    return error;
}

// Logs the message as well, since the code io alone does not tell the cause.
FsError rename_io_failed(std::string_view from, std::string_view to, const std::error_code& ec) {
    FsError error = detail::io(ec);
    support_log::runtime_log("error", "fs rename failed",
                             fmt::format("from={} to={} code=io message={}", from, to, error.message));
    return error;
}

// Removes a folder tree: first moved aside under a hidden name in the same folder, so that
// nobody sees it half removed; when the removal fails, what is left goes back to its name.
std::error_code remove_folder(const sfs::path& path) {
    sfs::path aside;
    std::error_code ec;
    // Only a taken name leads to another try with a new random one; success or a different error
    // ends the loop. After eight taken names ec still holds file_exists, and the folder has not
    // been moved.
    for (int attempt = 0; attempt < 8; ++attempt) {
        aside = path.parent_path() / (".quillo-delete-" + base::utils::qiro_nanoid());
        ec = rename_no_replace(path, aside);
        if (ec != std::errc::file_exists) break;
    }
    if (ec) return ec;
    sfs::remove_all(aside, ec);
    // The move back is tried only when the removal failed. Its own error is not stored in ec, so
    // the caller still learns why the removal failed.
    if (ec && rename_no_replace(aside, path)) {
        // Something took its name meanwhile: the rest stays under the hidden name.
        support_log::runtime_log("error", "fs delete incomplete", fmt::format("rest left at {}", detail::display(aside)));
    }
    return ec;
}

}  // namespace

FsResult<DirEntryOut> rename_item(const WorkDir& work_dir, std::string_view from_in, std::string_view to_in) {
    const std::string from = rel_path::normalize_rel_path(from_in);
    std::string to = rel_path::normalize_rel_path(to_in);
    // Only the target is held to the segment rules, so an existing entry whose name breaks them is
    // not refused here.
    if (auto valid = path_segment::validate_rel_path_segments(to); !valid) return std::unexpected(std::move(valid.error()));
    auto src = safe_join_entry(work_dir, from);
    if (!src) return std::unexpected(std::move(src.error()));
    auto dst = safe_join_entry(work_dir, to);
    if (!dst) return std::unexpected(std::move(dst.error()));

    struct stat st {};
    if (!detail::stat_entry(*src, st)) return std::unexpected(rename_refused(from, to, detail::not_found(from)));
    // Also refuses a rename to the same name, as the source itself is then found at the target.
    if (detail::stat_entry(*dst, st)) return std::unexpected(rename_refused(from, to, detail::already_exists(to)));

    MadeDirs dirs;
    if (auto ec = dirs.create(dst->parent_path())) return std::unexpected(rename_io_failed(from, to, ec));
    // The target may have appeared since the check above; it is then reported as existing and not
    // overwritten.
    if (auto ec = rename_no_replace(*src, *dst)) {
        if (ec == std::errc::file_exists) return std::unexpected(rename_refused(from, to, detail::already_exists(to)));
        return std::unexpected(rename_io_failed(from, to, ec));
    }
    dirs.keep();
    support_log::runtime_log("ops", "fs rename ok", fmt::format("from={} to={}", from, to));
    // Follows links, unlike the checks above: a link to a folder is reported as a folder, a broken
    // link is not.
    const bool is_dir = detail::stat_follow(*dst, st) && S_ISDIR(st.st_mode);
    return DirEntryOut{detail::file_name_text(*dst), std::move(to), is_dir};
}

FsResult<void> delete_item(const WorkDir& work_dir, std::string_view rel_in) {
    const std::string rel = rel_path::normalize_rel_path(rel_in);
    // An empty path would stand for the work-dir itself, which must not be deleted.
    if (rel.empty()) return fs_fail(fs_code::path_invalid, "empty path");
    auto path = safe_join_entry(work_dir, rel);
    if (!path) return std::unexpected(std::move(path.error()));

    struct stat st {};
    if (!detail::stat_entry(*path, st)) return std::unexpected(detail::not_found(rel));
    // The entry itself was examined, so a link to a folder is not taken for a folder: it goes to
    // unlink below and its target stays.
    if (S_ISDIR(st.st_mode)) {
        if (auto ec = remove_folder(*path)) return std::unexpected(detail::io(ec));
        return {};
    }
    if (::unlink(path->c_str()) != 0) return std::unexpected(detail::io(detail::last_error()));
    return {};
}

}  // namespace vnkn_serve::fs
