/*
 * Gives headings their ids and anchors, lists them, and turns the list into a table of contents.
 * heading_transform changes the tree and returns the list; suppress_duplicate_first_h1 can then
 * take a heading that repeats the title out of both; serialize_md_dom writes the tree as HTML and
 * has place_toc fill the markers in that text. HeadingIds keeps the counts that number repeats, so
 * one object has to serve a whole note, in document order.
 */
#include "vantle_markdown/headings.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <utility>

#include "base/html/selector.hpp"
#include "base/log/log.hpp"
#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "heading_ids.hpp"
#include "trace_timer.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_markdown/html_writer.hpp"

namespace vantle_markdown {
namespace {

using base::html::Dom;
using base::html::NodeId;

const base::html::Selector& all_headings() {
    // Built on the first call and shared by later ones. An h7 gets an id and anchors like the
    // others, but toc_headings leaves it out.
    static const auto s = base::html::Selector::fixed("h1, h2, h3, h4, h5, h6, h7");
    return s;
}

const base::html::Selector& toc_headings() {
    static const auto s = base::html::Selector::fixed("h1, h2, h3, h4, h5, h6");
    return s;
}

const base::html::Selector& first_level() {
    static const auto s = base::html::Selector::fixed("h1");
    return s;
}

// `<a name="{id}" href="#{id}">`, with class heading-anchor for the heading's own anchor.
NodeId anchor_element(Dom& dom, const std::string& id, bool heading_anchor) {
    std::vector<base::html::Attribute> attrs;
    if (heading_anchor) attrs.push_back({base::html::AttrNamespace::None, "class", "heading-anchor"});
    // The attributes are listed in name order (class, href, name), the order in which the DOM
    // keeps an element's list.
    attrs.push_back({base::html::AttrNamespace::None, "href", "#" + id});
    attrs.push_back({base::html::AttrNamespace::None, "name", id});
    return dom.create_element("a", std::move(attrs));
}

// Heading text as literal Markdown link text.
void append_link_text(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\':
            case '`':
            case '*':
            case '_':
            case '[':
            case ']':
            case '<':
            case '>':
            case '&':
            case '~':
            case '^':
            // The backslash goes in front and the character itself follows below, so a*b becomes
            // a\*b and is not read as emphasis.
            case '$': out += '\\'; break;
            default: break;
        }
        out += c;
    }
}

// "#id" as a link destination; ids other than plain words go in angle brackets.
void append_fragment_destination(std::string& out, std::string_view id) {
    // An empty id counts as plain and gives a lone #. An id with a blank does not: "a b" is
    // written as <#a b>.
    const bool plain = std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
    if (plain) {
        out += '#';
        out += id;
        return;
    }
    out += "<#";
    for (char c : id) {
        if (c == '<' || c == '>' || c == '\\') out += '\\';
        // A destination in angle brackets cannot span lines, so a line break inside the id becomes
        // a space.
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    out += '>';
}

constexpr std::string_view toc_marker = "<p>[TOC]</p>";

// The next marker at or after `from`, found by its bracket, which HTML text holds rarely.
std::size_t find_toc_marker(std::string_view html, std::size_t from) {
    constexpr std::string_view open = "<p>";
    const std::string_view tail = toc_marker.substr(open.size());
    // A marker at from has its bracket three bytes later, so the search starts there. This also
    // keeps p at 3 or more, and p - open.size() cannot wrap below zero.
    for (std::size_t p = html.find(tail, from + open.size()); p != std::string_view::npos; p = html.find(tail, p + 1)) {
        if (html.substr(p - open.size(), open.size()) == open) return p - open.size();
    }
    return std::string_view::npos;
}

// Every marker replaced by `value`, in one pass.
void replace_toc_markers(std::string& html, std::string_view value) {
    std::size_t pos = find_toc_marker(html, 0);
    if (pos == std::string_view::npos) return;
    std::string out;
    out.reserve(html.size() + value.size());
    std::size_t from = 0;
    for (; pos != std::string_view::npos; pos = find_toc_marker(html, from)) {
        out.append(html, from, pos - from);
        out += value;
        // The search goes on in the old text behind the marker, so a marker inside value is not
        // replaced again.
        from = pos + toc_marker.size();
    }
    out.append(html, from);
    html = std::move(out);
}

// `base`, "-" and the number `n`.
std::string numbered(std::string_view base, std::int32_t n) {
    // Sixteen characters hold any 32-bit number, whose longest form, -2147483648, takes eleven;
    // to_chars therefore cannot run out of room.
    std::array<char, 16> digits;
    const auto size =
        static_cast<std::size_t>(std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr - digits.data());
    std::string id;
    id.reserve(base.size() + 1 + size);
    id.append(base).append(1, '-').append(digits.data(), size);
    return id;
}

}  // namespace

HeadingIds::Assigned HeadingIds::assign(std::string_view text, std::optional<std::string_view> own_id) {
    std::string slug = slugify(text);
    const bool own = own_id && !own_id->empty();
    const std::string_view base = own ? *own_id : std::string_view(slug);
    auto [count, first] = taken_.try_add(base);
    // Counts are kept per base, own ids and slugs together: three headings with the base intro get
    // intro, intro-2 and intro-3. A repeat is numbered even when the id is the element's own, and
    // then the attribute has to be rewritten.
    if (!first) return {numbered(base, ++count), std::nullopt, true};
    count = 1;
    // No id attribute is asked for here: links reach the heading through the name of its anchor.
    if (!own) return {std::move(slug), std::nullopt, false};
    std::optional<std::string> other;
    // At this point base views the element's own id, not slug, so slug can be moved away while
    // base is still needed.
    if (slug != base) other = std::move(slug);
    return {std::string(base), std::move(other), false};
}

std::size_t heading_level(std::string_view name) {
    while (name.starts_with('h')) name.remove_prefix(1);
    std::size_t level = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), level);
    // Names such as h, h2x or one with a number too large for the type all fall back to 1; h3
    // gives 3.
    if (name.empty() || ec != std::errc() || end != name.data() + name.size()) return 1;
    return level;
}

std::vector<HeadingMeta> heading_transform(Dom& dom) {
    base::log::Span span("heading_transform");
    auto timer = trace_timer("heading_transform");
    struct Found {
        NodeId id;
        std::string text;
    };
    std::vector<Found> found;
    // Elements and texts are gathered before the first change, so the loop below can alter the
    // tree without disturbing the selection.
    for (NodeId id : all_headings().select(dom, dom.root())) found.push_back({id, dom.text_content(id)});

    HeadingIds ids;
    std::vector<HeadingMeta> headings;
    headings.reserve(found.size());
    for (auto& [element, text] : found) {
        auto assigned = ids.assign(text, dom.attr(element, "id"));
        if (assigned.set_id) set_attr(dom, element, "id", assigned.id);
        const std::size_t level = heading_level(base::text::ascii_lowercase(dom.name(element)));
        if (assigned.slug) dom.append_child(element, anchor_element(dom, *assigned.slug, false));
        dom.append_child(element, anchor_element(dom, assigned.id, true));
        // The id and text are moved into the list last, after the attribute and the anchors have
        // been made from the id.
        headings.push_back({level, std::move(assigned.id), std::move(text)});
    }
    return headings;
}

// Reads the ids as they stand and assigns none; a heading without an id attribute gets an empty
// one in the list.
std::vector<HeadingMeta> collect_heading_toc(const Dom& dom) {
    std::vector<HeadingMeta> headings;
    for (NodeId id : toc_headings().select(dom, dom.root())) {
        headings.push_back(
            {heading_level(dom.name(id)), std::string(dom.attr(id, "id").value_or("")), dom.text_content(id)});
    }
    return headings;
}

std::string md_toc(const std::vector<HeadingMeta>& headings, std::size_t max_level) {
    if (headings.empty()) return {};
    std::size_t min = headings.front().level;
    // The smallest level becomes the left edge, so a note that starts at h2 is not indented as a
    // whole. With levels 2, 3 and 4 and max_level 3, the indents are 0 and 4 spaces and the last
    // heading is left out. As min is no larger than any level, the subtraction below cannot wrap.
    for (const auto& h : headings) min = std::min(min, h.level);
    std::string toc;
    bool first = true;
    for (const auto& h : headings) {
        if (h.level > max_level) continue;
        if (!first) toc += '\n';
        first = false;
        toc.append(4 * (h.level - min), ' ');
        toc += "* [";
        append_link_text(toc, h.text);
        toc += "](";
        append_fragment_destination(toc, h.id);
        toc += ')';
    }
    return toc;
}

// Only the heading's text is trimmed here: wanted has to come trimmed, or the size test fails.
bool repeats_title(std::string_view heading_text, std::string_view wanted) {
    const std::string_view text = base::text::trim(heading_text);
    return text.size() == wanted.size() && base::text::eq_ignore_ascii_case(text, wanted);
}

void drop_title_heading(std::vector<HeadingMeta>& headings, std::string_view wanted, MdRenderOptions& options) {
    for (auto it = headings.begin(); it != headings.end(); ++it) {
        if (it->level != 1 || !repeats_title(it->text, wanted)) continue;
        // Copied before the erase, which destroys the entry or moves a later one into its place;
        // the id is still needed to find the links.
        const std::string removed_id = it->id;
        headings.erase(it);
        if (options.collects_meta()) {
            std::erase_if(options.meta.links, [&](const MdLink& link) {
                const auto* l = std::get_if<MdLink::Link>(&link.variant());
                // A link goes only if it is labelled as a heading link and its destination equals
                // the removed id; other links stay.
                return l != nullptr && l->label.kind() == LinkLabel::Kind::Heading && l->label.meta() &&
                       l->label.meta()->destination().value_or("") == removed_id;
            });
        }
        return;
    }
}

bool suppress_duplicate_first_h1(Dom& dom, std::vector<HeadingMeta>& headings, std::string_view title,
                                 MdRenderOptions& options) {
    const std::string_view wanted = base::text::trim(title);
    if (wanted.empty()) return false;
    const NodeId h1 = first_level().select_first(dom, dom.root());
    if (h1 == base::html::no_node) return false;
    // Only the first h1 is compared. If it differs from the title, tree and list both stay as they
    // are, even when a later h1 repeats the title.
    if (!repeats_title(dom.text_content(h1), wanted)) return false;
    drop_title_heading(headings, wanted, options);
    dom.detach(h1);
    return true;
}

void place_toc(std::string& html, const std::vector<HeadingMeta>& headings) {
    // Tested first, so that a note without a marker costs one search and no rendering. Without
    // headings the marker stays in the text.
    if (headings.empty() || find_toc_marker(html, 0) == std::string_view::npos) return;
    base::log::Span span("toc_transform2");
    auto timer = trace_timer("toc_transform2");
    // Headings deeper than level 3 are left out of the table.
    const std::string toc = "<div class=\"md-toc\">" + basic_md_to_html(md_toc(headings, 3)) + "</div>";
    replace_toc_markers(html, toc);
}

std::string serialize_md_dom(MdDomOutput output) {
    std::string html;
    {
        // The inner block ends this timer before place_toc starts its own, so the two steps are
        // timed apart.
        auto timer = trace_timer("query_to_html");
        html = fragment_to_html(output.dom);
    }
    place_toc(html, output.headings);
    return html;
}

}  // namespace vantle_markdown
