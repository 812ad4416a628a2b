#include <optional>
#include <string>
#include <string_view>

#include "ascii_blank.hpp"
#include "base/html/parse.hpp"

namespace base::html {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The states of the tokenizer inside a start tag.
enum class TagState {
    Name,
    BeforeAttrName,
    AttrName,
    AfterAttrName,
    BeforeValue,
    Double,
    Single,
    Unquoted,
    AfterQuoted,
    SelfClosing
};

}  // namespace

bool is_unclosed_start_tag(std::string_view html) {
    if (html.size() < 2 || html[0] != '<' || !is_ascii_letter(html[1])) return false;
    TagState state = TagState::Name;
    for (std::size_t i = 2; i < html.size(); ++i) {
        const char c = html[i];
        const bool blank = detail::is_ascii_blank(c);
        switch (state) {
            case TagState::Name:
                if (c == '>') return false;
                if (blank) state = TagState::BeforeAttrName;
                if (c == '/') state = TagState::SelfClosing;
                break;
            case TagState::BeforeAttrName:
            case TagState::AfterAttrName:
                if (c == '>') return false;
                if (c == '/') {
                    state = TagState::SelfClosing;
                } else if (c == '=' && state == TagState::AfterAttrName) {
                    state = TagState::BeforeValue;
                } else if (!blank) {
                    state = TagState::AttrName;
                }
                break;
            case TagState::AttrName:
                if (c == '>') return false;
                if (blank) state = TagState::AfterAttrName;
                if (c == '/') state = TagState::SelfClosing;
                if (c == '=') state = TagState::BeforeValue;
                break;
            case TagState::BeforeValue:
                if (c == '>') return false;
                if (c == '"') {
                    state = TagState::Double;
                } else if (c == '\'') {
                    state = TagState::Single;
                } else if (!blank) {
                    state = TagState::Unquoted;
                }
                break;
            case TagState::Double:
                if (c == '"') state = TagState::AfterQuoted;
                break;
            case TagState::Single:
                if (c == '\'') state = TagState::AfterQuoted;
                break;
            case TagState::Unquoted:
                if (c == '>') return false;
                if (blank) state = TagState::BeforeAttrName;
                break;
            case TagState::AfterQuoted:
            case TagState::SelfClosing:
                if (c == '>') return false;
                if (c == '/') {
                    state = TagState::SelfClosing;
                } else if (blank) {
                    state = TagState::BeforeAttrName;
                } else {
                    state = TagState::AttrName;
                }
                break;
        }
    }
    return true;
}

std::optional<std::string> blanks_of_ignored_end_tags(std::string_view html) {
    std::string blanks;
    bool any_tag = false;
    for (std::size_t i = 0; i < html.size();) {
        const char c = html[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            blanks += c;
            ++i;
            continue;
        }
        if (c != '<' || i + 2 >= html.size() || html[i + 1] != '/' || !is_ascii_letter(html[i + 2]))
            return std::nullopt;
        std::size_t end = i + 2;
        while (end < html.size() && (is_ascii_letter(html[end]) || (html[end] >= '0' && html[end] <= '9'))) ++end;
        if (end >= html.size() || html[end] != '>') return std::nullopt;
        // An end tag of `p` makes an empty paragraph, one of `br` a line break.
        const std::string_view name = html.substr(i + 2, end - i - 2);
        if (name.size() <= 2 && (name[0] == 'p' || name[0] == 'P' || name[0] == 'b' || name[0] == 'B')) {
            return std::nullopt;
        }
        any_tag = true;
        i = end + 1;
    }
    if (!any_tag) return std::nullopt;
    return blanks;
}

}  // namespace base::html
