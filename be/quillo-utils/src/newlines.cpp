/*
 * Rewrites CRLF pairs and lone CRs to LF within the string's own buffer.
 */
#include "quillo_utils/newlines.hpp"

namespace vnkn_serve::newlines {

std::string normalize_newlines(std::string text) {
    const std::size_t first = text.find('\r');
    if (first == std::string::npos) return text;
    // The write index never passes the read index, so unread bytes stay intact: "a\r\nb" becomes
    // "a\nb".
    std::size_t out = first;
    for (std::size_t in = first; in < text.size(); ++in) {
        const char c = text[in];
        if (c == '\r') {
            text[out++] = '\n';
            if (in + 1 < text.size() && text[in + 1] == '\n') ++in;
        } else {
            text[out++] = c;
        }
    }
    text.resize(out);
    return text;
}

}  // namespace vnkn_serve::newlines
