/*
 * Splits a fence's info text into views of it, copying nothing, and appends the parts to output
 * strings; parsing ends at the first word with a slash, so later words are ignored.
 */
#include "fenced_meta.hpp"

#include "base/text/white_space.hpp"

namespace vantle_markdown::fenced_meta {

void ParsedFencedMeta::append_data_meta(std::string& out) const {
    out += kind;
    out += '/';
    out += name;
}

void ParsedFencedMeta::append_lang(std::string& out) const {
    std::size_t pos = 0;
    for (auto word = base::text::next_word(lang, pos); !word.empty(); word = base::text::next_word(lang, pos)) {
        // Only the first word starts where lang does, as parse_info_string begins lang at a word.
        if (word.data() != lang.data()) out += ' ';
        out += word;
    }
}

std::optional<ParsedFencedMeta> parse_info_string(std::string_view info) {
    std::size_t pos = 0;
    std::string_view lang;
    for (auto word = base::text::next_word(info, pos); !word.empty(); word = base::text::next_word(info, pos)) {
        const std::size_t slash = word.find('/');
        if (slash == std::string_view::npos) {
            // Stretches the view to this word's end, keeping the blanks between as written.
            lang = lang.empty() ? word : std::string_view(lang.data(), word.data() + word.size() - lang.data());
            continue;
        }
        if (slash == 0 || slash + 1 == word.size()) return std::nullopt;
        // A further slash stays in the name: a/b/c gives kind a and name b/c.
        return ParsedFencedMeta{word.substr(0, slash), word.substr(slash + 1), lang};
    }
    return std::nullopt;
}

}  // namespace vantle_markdown::fenced_meta
