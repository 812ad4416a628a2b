#include <algorithm>
#include <array>

#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "raw_tag.hpp"
#include "vantle_markdown/dom_writer.hpp"

namespace vantle_markdown::dom_writer {
namespace {

bool has_white_space(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        auto d = base::text::decode_utf8(text, pos);
        if (base::text::is_white_space(d.code_point)) return true;
        pos += d.length;
    }
    return false;
}

// Elements the fragment parser keeps in place in a body context.
bool is_plain_flow_element(std::string_view name) {
    static constexpr std::array<std::string_view, 18> names = {"a",    "b",      "code", "del", "div", "em",
                                                               "i",    "kbd",    "mark", "p",   "s",   "small",
                                                               "span", "strong", "sub",  "sup", "u",   "ins"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_attr_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == ':' || c == '.';
}

// Attributes written as name or name="value" (no character references), as the HTML parser
// would read them; none when the text needs the parser.
std::optional<std::vector<base::html::Attribute>> read_simple_attrs(std::string_view rest) {
    std::vector<base::html::Attribute> attrs;
    std::size_t pos = 0;
    auto skip_blanks = [&] {
        while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t' || rest[pos] == '\n')) ++pos;
    };
    while (true) {
        skip_blanks();
        if (pos >= rest.size()) break;
        const std::size_t name_start = pos;
        while (pos < rest.size() && is_attr_name_char(rest[pos])) ++pos;
        if (pos == name_start) return std::nullopt;
        std::string name = base::text::ascii_lowercase(rest.substr(name_start, pos - name_start));
        std::string value;
        if (pos < rest.size() && rest[pos] == '=') {
            ++pos;
            if (pos >= rest.size() || rest[pos] != '"') return std::nullopt;
            const std::size_t close = rest.find('"', pos + 1);
            if (close == std::string_view::npos) return std::nullopt;
            value = std::string(rest.substr(pos + 1, close - pos - 1));
            if (value.find('&') != std::string::npos) return std::nullopt;
            pos = close + 1;
            if (pos < rest.size() && rest[pos] != ' ' && rest[pos] != '\t' && rest[pos] != '\n') return std::nullopt;
        } else if (pos < rest.size() && rest[pos] != ' ' && rest[pos] != '\t' && rest[pos] != '\n') {
            return std::nullopt;
        }
        const bool seen = std::any_of(attrs.begin(), attrs.end(), [&](const auto& a) { return a.name == name; });
        if (!seen) attrs.push_back({base::html::AttrNamespace::None, std::move(name), std::move(value)});
    }
    std::sort(attrs.begin(), attrs.end(), base::html::attribute_less);
    return attrs;
}

}  // namespace

bool is_void_element(std::string_view name) {
    static constexpr std::array<std::string_view, 14> names = {
        "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};
    for (auto n : names) {
        if (n == name) return true;
    }
    return false;
}

std::optional<std::string> parse_close_tag_name(std::string_view text) {
    const std::string_view t = base::text::trim(text);
    if (t.size() <= 1 || !t.starts_with("</") || !t.ends_with(">") || t.size() < 3) return std::nullopt;
    const std::string_view inner = base::text::trim(t.substr(2, t.size() - 3));
    if (inner.empty() || has_white_space(inner) || inner.find('<') != std::string_view::npos) return std::nullopt;
    return base::text::ascii_lowercase(inner);
}

std::optional<RawOpenTag> parse_open_tag(std::string_view text) {
    const std::string_view t = base::text::trim(text);
    if (!starts_with_open_tag(t) || t.starts_with("</") || t.starts_with("<!--")) return std::nullopt;
    const auto end = find_tag_end(t, 2);
    if (!end) return std::nullopt;
    const std::size_t i = *end;
    const std::size_t j = t[i - 1] == '/' ? i - 1 : i;
    RawOpenTag tag;
    tag.self_closing = t[j] == '/';
    if (!base::text::trim(t.substr(i + 1)).empty()) return std::nullopt;

    std::string_view contents = base::text::trim(t.substr(1, j - 1));
    while (contents.ends_with('/')) contents.remove_suffix(1);
    contents = base::text::trim(contents);
    const auto words = base::text::split_white_space(contents);
    if (words.empty()) return std::nullopt;
    tag.name = base::text::ascii_lowercase(words.front());

    if (is_plain_flow_element(tag.name) && words.front().size() == tag.name.size()) {
        const std::string_view after_name = contents.substr(words.front().size());
        if (auto attrs = read_simple_attrs(after_name)) {
            tag.attrs = std::move(*attrs);
            return tag;
        }
    }

    auto selector = base::html::Selector::parse(tag.name);
    if (!selector) return std::nullopt;
    std::string probe(t.substr(0, i + 1));
    probe += "</";
    probe += tag.name;
    probe += '>';
    const base::html::Dom fragment = base::html::parse_fragment(probe, "body");
    const auto element = selector->select_first(fragment, fragment.root());
    if (element != base::html::no_node) {
        for (const auto& a : fragment.attrs(element)) {
            base::html::Attribute plain;
            plain.name = a.name;
            plain.value = a.value;
            tag.attrs.push_back(std::move(plain));
        }
    }
    return tag;
}

}  // namespace vantle_markdown::dom_writer
