// Stand-ins until the publishing engine is linked into the service: its lint module maintains
// front matter (`ensure_md_frontmatter_in_memory`) and its post parser reads a note's metadata
// (`parse_markdown_post`). Replace the two bodies below with calls to them.

#include "vnkn_serve/fs/note_hooks.hpp"

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "files/file_extension.hpp"

namespace vnkn_serve::fs::note {

bool is_markdown_path(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const auto ext = detail::file_extension(name);
    return ext && base::text::is_valid_utf8(*ext) && base::text::eq_ignore_ascii_case(*ext, "md");
}

base::Result<std::string> ensure_front_matter(std::string text, bool /*refresh_updated_at*/) {
    // Without the publishing engine the note is stored as written.
    return text;
}

base::Result<FileMetaOut> parse_note_meta(const NoteFile& /*file*/) {
    return base::err::fail("note metadata needs the publishing engine, which this build does not include");
}

}  // namespace vnkn_serve::fs::note
