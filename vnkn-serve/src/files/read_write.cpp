/*
 * Reads and writes whole text files below a work-dir, with newlines normalised in both directions.
 * Both functions first normalise the path and join it to the work-dir, and both answer with the
 * relative path and the text. read_file accepts only regular files with valid UTF-8; write_file
 * makes missing parents and can pass a Markdown note through the front-matter hook before storing
 * it.
 */
#include "base/text/utf8.hpp"
#include "files/file_io.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/newlines.hpp"
#include "quillo_utils/rel_path.hpp"
#include "quillo_utils/safe_join.hpp"
#include "vnkn_serve/fs/note_hooks.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::fs {

using newlines::normalize_newlines;

FsResult<FileContentOut> read_file(const WorkDir& work_dir, std::string_view rel_in) {
    std::string rel = rel_path::normalize_rel_path(rel_in);
    auto path = safe_join(work_dir, rel);
    if (!path) return std::unexpected(std::move(path.error()));

    struct stat st {};
    // A missing entry, a folder and a special file all get this same answer.
    if (!detail::stat_follow(*path, st) || !S_ISREG(st.st_mode))
        return fs_fail(fs_code::not_a_file, detail::display(*path) + " is not a file");
    auto file = detail::open_regular(*path);
    if (!file) {
        if (file.error() == std::errc::invalid_argument)  // replaced meanwhile
            return fs_fail(fs_code::not_a_file, detail::display(*path) + " is not a file");
        return std::unexpected(detail::io(file.error()));
    }
    // The size only prepares the buffer; reading goes on to the end, so a file that has grown
    // meanwhile is not cut off.
    auto text = detail::read_to_end(file->fd.get(), static_cast<std::uint64_t>(file->st.st_size));
    if (!text) return std::unexpected(detail::io(text.error()));
    // Refused, not repaired: an editor that saved a repaired text would change bytes the user
    // never touched.
    if (!base::text::is_valid_utf8(*text)) return std::unexpected(detail::io_text("stream did not contain valid UTF-8"));
    return FileContentOut{std::move(rel), normalize_newlines(std::move(*text))};
}

FsResult<FileContentOut> write_file(const WorkDir& work_dir, std::string_view rel_in, std::string content,
                                    bool maintain_frontmatter) {
    std::string rel = rel_path::normalize_rel_path(rel_in);
    auto path = safe_join(work_dir, rel);
    if (!path) return std::unexpected(std::move(path.error()));

    MadeDirs dirs;
    if (auto ec = dirs.create(path->parent_path())) return std::unexpected(detail::io(ec));

    std::string text = normalize_newlines(std::move(content));
    if (maintain_frontmatter && note::is_markdown_path(*path)) {
        auto maintained = note::ensure_front_matter(std::move(text), true);
        if (!maintained) return fs_fail(fs_code::frontmatter, maintained.error().message());
        // Normalised a second time because the hook may return text with other line ends.
        text = normalize_newlines(std::move(*maintained));
    }
    if (auto ec = replace_file(*path, text)) return std::unexpected(detail::io(ec));
    dirs.keep();
    // Returns the text as stored, which can differ from the content passed in.
    return FileContentOut{std::move(rel), std::move(text)};
}

}  // namespace vnkn_serve::fs
