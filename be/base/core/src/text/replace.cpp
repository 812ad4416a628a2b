/*
 * Copies the text and swaps each match, left to right and without overlap. Inserted text is not
 * searched again, and an empty search string leaves the text unchanged.
 */
#include "base/text/replace.hpp"

namespace base::text {

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, at)) {
        out.append(text.substr(at, found - at));
        out.append(to);
        at = found + from.size();
    }
    out.append(text.substr(at));
    return out;
}

}  // namespace base::text
