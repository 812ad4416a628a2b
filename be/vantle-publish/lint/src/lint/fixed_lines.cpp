/*
 * Turns the findings of a note into repaired front-matter lines and joins them to the body again.
 * fixed_meta_lines builds a new block when the note has none, and otherwise edits a copy of the
 * existing lines key by key, leaving the other lines as they were.
 * assemble_content_with_frontmatter then puts such lines in place of the old block. Block offsets
 * index the text, so both functions need the same text the block was found in.
 */
#include "lint/fixed_lines.hpp"

#include <algorithm>

#include "lint/block.hpp"
#include "lint/key_line.hpp"

namespace vantle_publish::lint {
namespace {

using Lines = std::vector<std::string>;

const std::string* value_of(const std::optional<IssueItem>& slot) {
    return slot && slot->new_value ? &*slot->new_value : nullptr;
}

std::string key_line(std::string_view key, std::string_view value, std::string_view comment) {
    std::string line = std::string(key) + ": " + std::string(value);
    if (!comment.empty()) line.append(" ").append(comment);
    return line;
}

void replace_line(Lines& lines, std::size_t at, std::string_view key, std::string_view value) {
    // The new line is complete before the old one is overwritten, so the old line's trailing
    // comment can still be read from it and carried over.
    lines[at] = key_line(key, value, line_comment(lines[at]));
}

void remove_all(Lines& lines, std::string_view key) {
    const auto found = key_lines(lines, key);
    // Erasing from the last position back keeps the positions still to be erased valid.
    for (auto at = found.rbegin(); at != found.rend(); ++at)
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
}

// Inserts just after line `after` (at index 1 without one), never after the closing fence.
void insert_after(Lines& lines, std::optional<std::size_t> after, std::string line) {
    // Needs at least one line, or the subtraction wraps around. With just the two fences this is
    // 1, so the new line lands between them.
    const std::size_t fence = lines.size() - 1;
    const std::size_t at = std::min(after ? *after + 1 : 1, fence);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

// Replaces the first line of `key`, else of `legacy`; else inserts after the first line found
// among `anchors`.
void set_key(Lines& lines, std::string_view key, std::string_view legacy,
             std::initializer_list<std::string_view> anchors, std::string_view value) {
    auto at = find_key_line(lines, key);
    if (!at && !legacy.empty()) at = find_key_line(lines, legacy);
    // A legacy line is renamed where it stands: "date: x" becomes "created_at: " with the new
    // value, in the same place.
    if (at) return replace_line(lines, *at, key, value);
    std::optional<std::size_t> after;
    for (const auto anchor : anchors) {
        if ((after = find_key_line(lines, anchor))) break;
    }
    insert_after(lines, after, key_line(key, value, {}));
}

Lines new_block(const Issues& issues) {
    Lines lines{"---"};
    if (const auto* v = value_of(issues.id)) lines.push_back("id: " + *v);
    if (const auto* v = value_of(issues.created_at)) lines.push_back("created_at: " + *v);
    if (const auto* v = value_of(issues.updated_at)) lines.push_back("updated_at: " + *v);
    lines.push_back("---");
    return lines;
}

}  // namespace

std::optional<Lines> fixed_meta_lines(const Issues& issues, const std::optional<FrontmatterBlock>& block,
                                      std::string_view text, LegacyKeys legacy) {
    // A block whose YAML did not parse is never edited, whatever other slots are filled.
    if (issues.yaml) return std::nullopt;
    const bool sets = value_of(issues.id) || value_of(issues.created_at) || value_of(issues.updated_at);
    // Without a block there is no slug or legacy key to remove, so only a value to set is a reason
    // to create one.
    if (!block) return sets ? std::optional(new_block(issues)) : std::nullopt;
    if (!sets && !issues.slug && !issues.legacy_date && !issues.legacy_updated) return std::nullopt;
    Lines lines = split_block_lines(text.substr(block->start, block->end - block->start));
    // Both fences must be there: the edits below insert at index 1 and count on a closing fence as
    // the last line.
    if (lines.size() < 2) return std::nullopt;

    if (issues.slug) {
        if (auto at = find_key_line(lines, "slug")) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    if (const auto* id = value_of(issues.id)) {
        if (auto at = find_key_line(lines, "id"))
            replace_line(lines, *at, "id", *id);
        else
            lines.insert(lines.begin() + 1, "id: " + *id);
    }
    // Legacy lines go before the dates are set, so a removed "date" can no longer be renamed, and
    // a missing created_at is inserted after the id instead. created_at is set before updated_at
    // because it is the first anchor for it.
    if (issues.legacy_date) remove_all(lines, "date");
    if (issues.legacy_updated) remove_all(lines, "updated");
    const bool migrate = legacy == LegacyKeys::migrate;
    if (const auto* created = value_of(issues.created_at))
        set_key(lines, "created_at", migrate ? "date" : "", {"id"}, *created);
    if (const auto* updated = value_of(issues.updated_at))
        set_key(lines, "updated_at", migrate ? "updated" : "", {"created_at", "id"}, *updated);
    return lines;
}

std::string assemble_content_with_frontmatter(std::string_view text, const std::optional<FrontmatterBlock>& block,
                                              std::span<const std::string> lines) {
    std::string out;
    out.reserve(text.size() + 128);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    if (!block) {
        // The first break ends the closing fence's line; the other two leave two blank lines above
        // the old text.
        out += "\n\n\n";
        out += text;
        return out;
    }
    out.insert(0, text.substr(0, block->start));
    // The joined lines carry no final break, so it is added only if the old block had one. A note
    // that ended right at its closing fence still does.
    if (block->end > 0 && text[block->end - 1] == '\n') out += '\n';
    out += text.substr(block->end);
    return out;
}

std::optional<Lines> MdFileInfo::get_fixed_meta_lines_for_content(std::string_view text) const {
    return fixed_meta_lines(issues, block, text, LegacyKeys::migrate);
}

}  // namespace vantle_publish::lint
