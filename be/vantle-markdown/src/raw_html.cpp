#include <array>

#include "base/html/parse.hpp"
#include "base/html/selector.hpp"
#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "raw_tag.hpp"
#include "text_util.hpp"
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
    const auto words = split_white_space(contents);
    if (words.empty()) return std::nullopt;
    tag.name = base::text::ascii_lowercase(words.front());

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
