// Fixes written into the note as it is on disk now: the lint-time findings applied to a fresh read.

#include "lint/block.hpp"
#include "lint/fixed_lines.hpp"
#include "lint/ids.hpp"
#include "lint/note_file.hpp"
#include "vantle_publish/lint.hpp"

namespace vantle_publish::lint {

base::Result<std::optional<std::string>> MdFileInfo::write_back(const std::filesystem::path& work_dir) const {
    auto note = read_note(path);
    if (!note) return std::unexpected(std::move(note.error()));
    std::optional<FrontmatterBlock> fresh_block;
    if (block) {
        if (auto found = find_frontmatter_block(note->text)) fresh_block = std::move(found->block);
    }
    const auto lines = fixed_meta_lines(issues, fresh_block, note->text, LegacyKeys::migrate);
    if (!lines) return std::nullopt;
    std::string text = assemble_content_with_frontmatter(note->text, fresh_block, *lines);
    std::string hash = hash_contents(text);
    // A save that lands after the re-read wins: the fixes were made to the text it replaced.
    auto written = write_if_unchanged(path, note->seen, text, work_dir);
    if (!written) return std::unexpected(std::move(written.error()));
    if (!*written) return std::nullopt;
    return hash;
}

base::Result<bool> MetaLintBatch::write_back_if_needed(const MdFileInfo& file) const {
    if (!file.has_fixable_issue()) return false;
    auto written = file.write_back(work_dir);
    if (!written) return std::unexpected(std::move(written.error()));
    return true;
}

}  // namespace vantle_publish::lint
