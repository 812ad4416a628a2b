/*
 * Turns slash-separated tags into normalized hierarchy levels. A tag is cut at "/", each segment
 * is cleaned by itself, and one that survives is appended to the growing path, which is then
 * stored as a level. The list form runs this for several tags and keeps the first occurrence of
 * each level.
 */
#include "vantle_publish_core/tag_normalize.hpp"

#include <unordered_set>

#include <unicode/uchar.h>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish_core::tag_normalize {
namespace {

bool is_tag_char(char32_t cp) {
    if (u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::optional<std::string> normalize_tag_segment(std::string_view segment) {
    const std::string_view text = base::text::trim(segment);
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = base::text::decode_utf8(text, pos);
        // The original bytes are copied, so letter case is kept; a run of other characters or
        // invalid bytes becomes one hyphen, as in "a + b" to "a-b".
        if (d.valid && is_tag_char(d.code_point)) {
            out.append(text.substr(pos, d.length));
        } else if (!out.ends_with('-')) {
            out += '-';
        }
        pos += d.length;
    }
    std::string_view kept = out;
    while (kept.starts_with('-')) kept.remove_prefix(1);
    while (kept.ends_with('-')) kept.remove_suffix(1);
    if (kept.empty()) return std::nullopt;
    return std::string(kept);
}

std::vector<std::string> expand_normalize_tags(std::string_view tag) {
    std::vector<std::string> out;
    std::string path;
    std::size_t start = 0;
    // The <= lets a tag ending in "/" yield one last empty segment, which is skipped. The limit
    // counts stored levels, not segments.
    while (start <= tag.size() && out.size() < max_tag_levels) {
        auto slash = tag.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? tag.size() : slash;
        if (auto seg = normalize_tag_segment(tag.substr(start, end - start))) {
            if (!path.empty()) path += "__";
            path += *seg;
            // For example, "a//C++" gives "a" and then "a__C".
            out.push_back(path);
        }
        start = end + 1;
    }
    return out;
}

std::vector<std::string> expand_normalize_tag_list(std::vector<std::string> tags) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& tag : tags) {
        for (auto& level : expand_normalize_tags(tag)) {
            // insert copies level into the set, so it can be moved into out afterwards.
            if (seen.insert(level).second) out.push_back(std::move(level));
        }
    }
    return out;
}

}  // namespace vantle_publish_core::tag_normalize
