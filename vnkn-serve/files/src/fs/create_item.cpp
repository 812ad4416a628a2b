/*
 * Creates one folder or file below a work-dir. The path is checked and normalised, its parent
 * folder opened, and the entry then made relative to that open folder. An entry already there ends
 * in an "exists" error and is left untouched.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "fs/file_io.hpp"
#include "fs/note_hooks.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/newlines.hpp"
#include "quillo_utils/path_segment.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::fs {

FsResult<DirEntryOut> create_item(const WorkDir& work_dir, std::string_view rel_in, bool is_dir) {
    if (auto valid = path_segment::validate_rel_path_segments(rel_in); !valid)
        return std::unexpected(std::move(valid.error()));
    std::string rel = rel_path::normalize_rel_path(rel_in);
    MadeDirs dirs;
    Guarded guarded;
    auto folder = open_target_folder(work_dir, rel, dirs, &guarded);
    if (!folder) return std::unexpected(std::move(folder.error()));
    const int at = folder->folder.get();
    struct stat st{};
    // Links are not followed, so a dangling symbolic link also counts as existing. Other failures
    // of the look-up fall through and surface at the creating call.
    if (folder->name.empty() || ::fstatat(at, folder->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return std::unexpected(detail::already_exists(rel));

    if (is_dir) {
        if (::mkdirat(at, folder->name.c_str(), 0777) != 0) {
            // The entry may have appeared after the check above; `mkdirat` fails then instead of
            // replacing it.
            if (errno == EEXIST) return std::unexpected(detail::already_exists(rel));
            return std::unexpected(detail::io(detail::last_error()));
        }
    } else {
        std::string text;
        if (note::is_markdown_path(guarded.path)) {
            auto fresh = note::ensure_front_matter(std::move(text), false);
            if (!fresh) return std::unexpected(FsError::caused_by(fs_code::frontmatter, fresh.error()));
            text = newlines::normalize_newlines(std::move(*fresh));
        }
        if (auto ec = create_new_file_at(at, folder->name, text)) {
            if (ec == std::errc::file_exists) return std::unexpected(detail::already_exists(rel));
            return std::unexpected(detail::io(ec));
        }
    }
    // Reached only when the entry was made; the error returns above skip it, so they leave new
    // parent folders unkept.
    dirs.keep();
    return DirEntryOut{detail::file_name_text(guarded.path), std::move(rel), is_dir};
}

}  // namespace vnkn_serve::fs
