#include "base/text/slug.hpp"

#include "base/text/utf8.hpp"
#include "text/translit.hpp"

namespace base::text {

std::string slugify(std::string_view text) {
    std::string slug;
    bool separated = true;
    // What a byte of ASCII becomes: itself, lowercased, or a separator (0).
    auto kept = [](char c) -> char {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return c;
        if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
        return 0;
    };
    // ASCII, most of a heading, is written in place a byte at a time until the first other byte:
    // it becomes at most one byte of the slug.
    std::size_t pos = 0;
    slug.resize_and_overwrite(text.size(), [&](char* data, std::size_t) {
        char* at = data;
        for (; pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80; ++pos) {
            if (const char c = kept(text[pos]); c != 0) {
                *at++ = c;
                separated = false;
            } else if (!separated) {
                *at++ = '-';
                separated = true;
            }
        }
        return static_cast<std::size_t>(at - data);
    });
    auto put = [&](char c) {
        if (const char k = kept(c); k != 0) {
            slug += k;
            separated = false;
        } else if (!separated) {
            slug += '-';
            separated = true;
        }
    };
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            put(text[pos++]);
            continue;
        }
        const auto d = decode_utf8(text, pos);
        pos += d.length;
        if (d.code_point < 0x80) {
            put(static_cast<char>(d.code_point));
        } else if (auto ascii = transliterate(d.code_point)) {
            for (char c : *ascii) put(c);
        } else {
            put('-');
        }
    }
    if (slug.ends_with('-')) slug.pop_back();
    return slug;
}

}  // namespace base::text
