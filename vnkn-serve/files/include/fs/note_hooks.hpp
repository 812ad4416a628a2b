#pragma once
// What the file operations need of the publishing engine for Markdown notes: front-matter
// upkeep on save and creation, and the metadata a note's front matter declares.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::fs::note {

// Whether the extension is "md" in any ASCII letter case; false without one (the publishing
// engine's test).
bool is_markdown_path(const std::filesystem::path& path);

// The note's text with its front matter maintained by the publishing engine's upkeep: an `id`
// and `created_at` added when missing, `updated_at` refreshed when asked (times in +08:00); a new
// note's front matter for the empty text; front matter whose YAML does not parse left alone.
// Failure: the upkeep's error (its own message is shown).
base::Result<std::string> ensure_front_matter(std::string text, bool refresh_updated_at);

struct NoteFile {
    std::string_view text;
    std::string_view logical_path;  // "/" followed by the relative path
    std::int64_t created_s = 0;
    std::int64_t modified_s = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t size = 0;
};

// The id, title, summary and tags of a note as the post parser gives them; `has_explicit_id`
// when the id is not the one derived from the path. Failure: the parser's error with causes.
base::Result<FileMetaOut> parse_note_meta(const NoteFile& file);

}  // namespace vnkn_serve::fs::note
