/*
 * Reads and writes text files of the work dir, with newlines normalized in both directions. A
 * write prepares its whole text first, then takes a turn for the target name and replaces the file
 * through a staging folder. Both operations return the normalized path together with the text.
 */
#include "base/os/read_to_end.hpp"
#include "base/text/utf8.hpp"
#include "fs/file_io.hpp"
#include "fs/note_hooks.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/newlines.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::fs {

using newlines::normalize_newlines;

FsResult<FileContentOut> read_file(const WorkDir& work_dir, std::string_view rel_in) {
    std::string rel = rel_path::normalize_rel_path(rel_in);
    auto file = detail::open_target(work_dir, rel, Guard::strict);
    if (!file) return std::unexpected(std::move(file.error()));
    if (!file->fd || !S_ISREG(file->st.st_mode))
        return fs_fail(fs_code::not_a_file, detail::display(file->guarded.path) + " is not a file");
    auto text = base::os::read_to_end(file->fd.get(), static_cast<std::uint64_t>(file->st.st_size));
    if (!text) return std::unexpected(detail::io(text.error()));
    // Invalid bytes end the read with an error instead of being replaced, so a caller cannot save
    // back altered text.
    if (!base::text::is_valid_utf8(*text))
        return std::unexpected(detail::io_text("stream did not contain valid UTF-8"));
    return FileContentOut{std::move(rel), normalize_newlines(std::move(*text))};
}

FsResult<FileContentOut> write_file(const WorkDir& work_dir, std::string_view rel_in, std::string content,
                                    bool maintain_frontmatter, WriteTurns& turns) {
    std::string rel = rel_path::normalize_rel_path(rel_in);
    MadeDirs dirs;
    Guarded guarded;
    auto folder = open_target_folder(work_dir, rel, dirs, &guarded);
    if (!folder) return std::unexpected(std::move(folder.error()));

    std::string text = normalize_newlines(std::move(content));
    // Front matter is handled before the turn is taken, so a failure here leaves the target file
    // untouched.
    if (maintain_frontmatter && note::is_markdown_path(guarded.path)) {
        auto maintained = note::ensure_front_matter(std::move(text), true);
        if (!maintained) return std::unexpected(FsError::caused_by(fs_code::frontmatter, maintained.error()));
        // The maintained text is normalized again, since the front matter step returns a new
        // string.
        text = normalize_newlines(std::move(*maintained));
    }
    StagingFolder staging(folder->root.get());
    // The turn is held until the function returns, so it covers the replacement below.
    auto turn = turns.take(folder->folder.get(), folder->name);
    if (!turn) return std::unexpected(detail::io(turn.error()));
    if (auto ec = replace_file_at(folder->folder.get(), folder->name, text, staging.fd()))
        return std::unexpected(detail::io(ec));
    // Reached only once the file is in place; the error returns above leave without keeping the
    // folders made for it.
    dirs.keep();
    return FileContentOut{std::move(rel), std::move(text)};
}

}  // namespace vnkn_serve::fs
