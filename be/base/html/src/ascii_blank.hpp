#pragma once
// ASCII white space and letters as HTML and CSS know them, and the blank-separated token lists
// built on white space (class names, the `~=` attribute match).

#include <string_view>

namespace base::html::detail {

// Space, tab, line feed, form feed, carriage return.
constexpr bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `pred` holds for one of the non-empty blank-separated tokens of `list`.
template <class Pred>
bool any_token(std::string_view list, Pred&& pred) {
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && is_ascii_blank(list[i])) ++i;
        std::size_t j = i;
        while (j < list.size() && !is_ascii_blank(list[j])) ++j;
        if (j > i && pred(list.substr(i, j - i))) return true;
        i = j;
    }
    return false;
}

}  // namespace base::html::detail
