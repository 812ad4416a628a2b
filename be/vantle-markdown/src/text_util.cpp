/*
 * Cuts a text into words by decoding it one code point at a time; the words are views into the
 * caller's text, which must outlive them.
 */
#include "text_util.hpp"

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"

namespace vantle_markdown {

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    // Stays npos while no word is open, so runs of white space, also at either end, yield no empty
    // words.
    std::size_t word_start = std::string_view::npos;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto d = base::text::decode_utf8(text, pos);
        if (base::text::is_white_space(d.code_point)) {
            if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, pos - word_start));
            word_start = std::string_view::npos;
        } else if (word_start == std::string_view::npos) {
            word_start = pos;
        }
        pos += d.length;
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

}  // namespace vantle_markdown
