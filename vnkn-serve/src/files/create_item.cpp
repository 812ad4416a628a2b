/*
 * Creates one folder or file below a work-dir and answers with its entry. The path is validated,
 * normalised and joined to the work-dir before anything is created; then missing parents are made,
 * and the item after them. An existing entry is refused, not replaced.
 */
#include <sys/stat.h>

#include "files/file_io.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/newlines.hpp"
#include "quillo_utils/path_segment.hpp"
#include "quillo_utils/rel_path.hpp"
#include "quillo_utils/safe_join.hpp"
#include "vnkn_serve/fs/note_hooks.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::fs {

FsResult<DirEntryOut> create_item(const WorkDir& work_dir, std::string_view rel_in, bool is_dir) {
    // Checked on the text as given, before normalisation can change it.
    if (auto valid = path_segment::validate_rel_path_segments(rel_in); !valid)
        return std::unexpected(std::move(valid.error()));
    std::string rel = rel_path::normalize_rel_path(rel_in);
    auto path = safe_join(work_dir, rel);
    if (!path) return std::unexpected(std::move(path.error()));

    struct stat st {};
    // Gives an early answer; the name can still be taken after this look, so mkdir and
    // create_new_file below report an existing entry too.
    if (detail::stat_entry(*path, st)) return std::unexpected(detail::already_exists(rel));

    MadeDirs dirs;
    if (auto ec = dirs.create(path->parent_path())) return std::unexpected(detail::io(ec));
    if (is_dir) {
        if (::mkdir(path->c_str(), 0777) != 0) {
            if (errno == EEXIST) return std::unexpected(detail::already_exists(rel));
            return std::unexpected(detail::io(detail::last_error()));
        }
    } else {
        // A file that is not Markdown is created with this empty text.
        std::string text;
        if (note::is_markdown_path(*path)) {
            auto fresh = note::ensure_front_matter(std::move(text), false);
            if (!fresh) return fs_fail(fs_code::frontmatter, fresh.error().message());
            text = newlines::normalize_newlines(std::move(*fresh));
        }
        if (auto ec = create_new_file(*path, text)) {
            if (ec == std::errc::file_exists) return std::unexpected(detail::already_exists(rel));
            return std::unexpected(detail::io(ec));
        }
    }
    // Reached only when the item exists; the error returns above leave without keep().
    dirs.keep();
    return DirEntryOut{detail::file_name_text(*path), std::move(rel), is_dir};
}

}  // namespace vnkn_serve::fs
