#include "base/text/slug.hpp"

#include "base/text/utf8.hpp"
#include "text/translit.hpp"

namespace base::text {

std::string slugify(std::string_view text) {
    std::string slug;
    slug.reserve(text.size());
    bool separated = true;
    auto put = [&](char c) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            slug += c;
            separated = false;
        } else if (c >= 'A' && c <= 'Z') {
            slug += static_cast<char>(c - 'A' + 'a');
            separated = false;
        } else if (!separated) {
            slug += '-';
            separated = true;
        }
    };
    for (std::size_t pos = 0; pos < text.size();) {
        // ASCII, most of a heading, is taken as it is without decoding.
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
