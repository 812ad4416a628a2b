/*
 * Turns the items of one brace group into normalized attributes: classes, tags, plain attributes
 * and one style string. Owned pairs and parsed items go through the same template, which reads
 * both by the key_of and value_of overloads. An item is sorted by its first character, then by
 * whether it has a value; style shorthands gather in a local map that is joined into CSS last.
 * Results are added to the ExtAttrs passed in without clearing it first.
 */
#include "md_ast/ext_attrs.hpp"

#include <string_view>

#include "base/log/log.hpp"

namespace md_ast::ext_attrs {

namespace {

using StyleMap = std::map<std::string, std::string>;

// key=value shorthands; false when the key is an ordinary attribute.
bool apply_style_key(StyleMap& style, std::string_view key, std::string_view v) {
    // Assignment replaces, so the later of two shorthands for one property wins: "w=1 size=2"
    // leaves both width and height at 2.
    auto set = [&](const char* name) { style[name] = v; };
    if (key == "h")
        set("height");
    else if (key == "w")
        set("width");
    else if (key == "pa")
        set("padding");
    else if (key == "px")
        set("padding-left"), set("padding-right");
    else if (key == "py")
        set("padding-top"), set("padding-bottom");
    else if (key == "wh" || key == "size")
        set("width"), set("height");
    else if (key == "font")
        style["font-family"] =
            v.find(' ') == std::string_view::npos ? std::string(v) : "&quot;" + std::string(v) + "&quot;";
    else if (key == "color")
        set("color");
    else if (key == "corner")
        set("border-radius");
    else if (key == "bgcolor")
        set("background-color");
    else
        return false;
    return true;
}

// Bare words; false when the word is unknown.
bool apply_word(StyleMap& style, std::map<std::string, std::string>& attrs, std::string_view word) {
    if (word == "tl" || word == "text-left")
        style["text-align"] = "left";
    else if (word == "tc" || word == "text-center")
        style["text-align"] = "center";
    else if (word == "tr" || word == "text-right")
        style["text-align"] = "right";
    else if (word == "ul" || word == "underline")
        style["text-decoration"] = "underline", style["text-underline-offset"] = "4px";
    else if (word == "block")
        style["display"] = "block";
    else if (word == "inline")
        style["display"] = "inline";
    else if (word == "new-tab" || word == "new-window")
        attrs["target"] = "_blank";
    else
        return false;
    return true;
}

std::string_view key_of(const ExtPair& p) { return p.first; }
std::string_view key_of(const md_ext_attr::extend_attr::Item& item) { return item.key.text; }
// No value (a bare word) stays apart from an empty one: the template picks between words and
// key=value pairs by it.
std::optional<std::string_view> value_of(const ExtPair& p) {
    return p.second ? std::optional<std::string_view>(*p.second) : std::nullopt;
}
std::optional<std::string_view> value_of(const md_ext_attr::extend_attr::Item& item) {
    return item.value ? std::optional<std::string_view>(item.value->text) : std::nullopt;
}

template <class Pairs>
void normalize_into(ExtAttrs& out, const Pairs& pairs, std::size_t start, std::size_t end) {
    StyleMap style;
    for (const auto& pair : pairs) {
        const std::string_view key = key_of(pair);
        const std::optional<std::string_view> value = value_of(pair);
        // The first character decides before the value is looked at, so a value on a "." or "#"
        // key is ignored.
        if (key.starts_with('.')) {
            out.classes.push_back(key.substr(1));
        } else if (key.starts_with('#')) {
            out.tags.push_back(key.substr(1));
        } else if (value) {
            if (!apply_style_key(style, key, *value)) out.attrs[std::string(key)] = *value;
        } else if (!apply_word(style, out.attrs, key)) {
            base::log::warn("md_ast::ext_attrs", "unknown property: {}", key);
        }
    }
    // Classes and tags given by sign win over the attributes spelled out: ".a class=b" keeps the
    // class a and drops b.
    if (!out.attrs.empty()) {
        if (!out.tags.empty()) out.attrs.erase("data-tags");
        if (!out.classes.empty()) out.attrs.erase("class");
    }
    // The map is sorted by property name, so "w=5px h=3px" gives "height:3px; width:5px;" whatever
    // the order written. A style attribute spelled out in the group is replaced by this one.
    if (!style.empty()) {
        std::string css;
        for (const auto& [name, value] : style) {
            if (!css.empty()) css += ' ';
            css += name;
            css += ':';
            css += value;
            css += ';';
        }
        out.attrs["style"] = std::move(css);
    }
    // Both ranges start as the group's own; callers that also use up white space or a line break
    // widen consumed_range afterwards.
    out.group_range = out.consumed_range = ByteRange{start, end};
}

}  // namespace

ExtAttrs normalize_ext_pairs(const std::vector<ExtPair>& pairs, std::size_t start, std::size_t end) {
    ExtAttrs out;
    normalize_into(out, pairs, start, end);
    return out;
}

ExtAttrs normalize_ext_items(const std::vector<md_ext_attr::extend_attr::Item>& items, std::size_t start,
                             std::size_t end) {
    ExtAttrs out;
    normalize_into(out, items, start, end);
    return out;
}

void normalize_ext_items_into(ExtAttrs& out, const std::vector<md_ext_attr::extend_attr::Item>& items,
                              std::size_t start, std::size_t end) {
    normalize_into(out, items, start, end);
}

}  // namespace md_ast::ext_attrs
