/*
 * Bridges the file operations to the publishing library, which decides what counts as markdown,
 * maintains front matter in memory and parses a note's metadata. Nothing here touches the disk:
 * text, path, times and size come from the caller.
 */
#include "fs/note_hooks.hpp"

#include "vantle_publish/lint.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/post_parse.hpp"

namespace vnkn_serve::fs::note {

bool is_markdown_path(const std::filesystem::path& path) { return vantle_publish::lint::is_markdown_path(path); }

base::Result<std::string> ensure_front_matter(std::string text, bool refresh_updated_at) {
    return vantle_publish::lint::ensure_md_frontmatter_in_memory(std::move(text), refresh_updated_at);
}

base::Result<FileMetaOut> parse_note_meta(const NoteFile& file) {
    namespace pp = vantle_publish_core::post_parse;
    pp::MarkdownPostInput input;
    input.source = std::string(file.text);
    input.logical_path = std::string(file.logical_path);
    // A path that yields no stem gets the title "untitled".
    input.default_title =
        std::string(vantle_publish_core::domain::file_stem_from_logical_path(file.logical_path).value_or("untitled"));
    input.default_created_at = file.created_s;
    input.default_updated_at = file.modified_s;
    input.content_mtime_ns = file.modified_ns;
    input.content_size = static_cast<std::int64_t>(file.size);
    auto post = pp::parse_markdown_post(input);
    if (!post) return std::unexpected(std::move(post.error()));
    // True only when the parsed id differs from the one derived from the path; an equal id counts
    // as not explicit. The comparison must come before post->id is moved out below.
    const bool explicit_id = post->id != pp::post_item_id_from_logical_path(file.logical_path);
    return FileMetaOut{std::move(post->id), std::move(post->title), std::move(post->summary), std::move(post->tags),
                       explicit_id};
}

}  // namespace vnkn_serve::fs::note
