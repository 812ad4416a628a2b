#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/html/attr_list.hpp"
#include "base/html/parse.hpp"
#include "base/html/serialize.hpp"
#include "base/mem/chunk_memory.hpp"
#include "base/mem/chunked_store.hpp"
#include "base/mem/short_copy.hpp"
#include "event_walker.hpp"
#include "heading_ids.hpp"
#include "links.hpp"
#include "note_output.hpp"

namespace vantle_markdown::dom_writer {
namespace {

using ast_html::HostGroup;
using base::html::Attribute;
using md_parser::Event;
using md_parser::TagKind;

bool is_heading_name(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '7';
}

// Two names of attributes without namespace, as the string's own order, most of them told apart
// by their first bytes; bytes compare unsigned, as a name may begin with any byte.
bool name_less(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0])
        return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
}

// base::html::attribute_less, with the common case of two names without namespace compared here.
bool attr_less(const Attribute& a, const Attribute& b) {
    if (a.ns == base::html::AttrNamespace::None && b.ns == base::html::AttrNamespace::None) {
        return name_less(a.name, b.name);
    }
    return base::html::attribute_less(a, b);
}

// In attribute order (`less`), later repeats of a name (`same`) dropped, as the DOM keeps an
// element's list: the front of the list that holds them.
template <class Attr, class Less, class Same>
std::span<Attr> sorted_without_repeats(std::span<Attr> attrs, Less less, Same same) {
    // Stable insertion sort: the lists are short, and a stable sort would allocate.
    for (std::size_t i = 1; i < attrs.size(); ++i) {
        for (std::size_t j = i; j > 0 && less(attrs[j], attrs[j - 1]); --j) std::swap(attrs[j], attrs[j - 1]);
    }
    const auto end = std::unique(attrs.begin(), attrs.end(), same);
    return attrs.first(static_cast<std::size_t>(end - attrs.begin()));
}

// Out of line, as most elements have at most one attribute.
[[gnu::noinline]] std::span<Attribute> sort_attr_list(std::span<Attribute> attrs) {
    return sorted_without_repeats(attrs, attr_less, [](const Attribute& a, const Attribute& b) {
        if (a.ns == base::html::AttrNamespace::None && b.ns == base::html::AttrNamespace::None) return a.name == b.name;
        return !attr_less(a, b) && !attr_less(b, a);
    });
}

std::span<Attribute> sort_attrs(std::span<Attribute> attrs) { return attrs.size() < 2 ? attrs : sort_attr_list(attrs); }

// The walk's attributes, which have no namespace, in the same order. Out of line, as above.
[[gnu::noinline]] std::span<AttrSpec> sort_attr_view_list(std::span<AttrSpec> attrs) {
    return sorted_without_repeats(
        attrs, [](const AttrSpec& a, const AttrSpec& b) { return name_less(a.name, b.name); },
        [](const AttrSpec& a, const AttrSpec& b) { return a.name == b.name; });
}

// Two of the walk's attributes, as most of its elements with attributes have, in order at a
// compare or two: swapped when they are not, the first kept alone when they share a name.
[[gnu::always_inline]] inline std::span<AttrSpec> sort_attr_pair(std::span<AttrSpec> attrs) {
    if (name_less(attrs[0].name, attrs[1].name)) return attrs;
    if (!name_less(attrs[1].name, attrs[0].name)) return attrs.first(1);
    std::swap(attrs[0], attrs[1]);
    return attrs;
}

// Inlined: most elements of the walk have one attribute or two.
[[gnu::always_inline]] inline std::span<AttrSpec> sort_attrs(std::span<AttrSpec> attrs) {
    if (attrs.size() < 2) return attrs;
    return attrs.size() == 2 ? sort_attr_pair(attrs) : sort_attr_view_list(attrs);
}

// The walk's sorted attributes with a group's entries set on them, each given to `put` in order:
// an entry takes the place of the attribute of its name, and one whose name cannot be written as
// it is is left out, as `ast_html::apply_group` sets them. Both lists are sorted without repeats.
template <class Put>
void merge_group(std::span<const AttrSpec> sorted, const ast_html::HtmlAttrs& html, Put&& put) {
    auto walk = sorted.begin();
    for (const auto& [name, value] : html.entries()) {
        if (!html.all_plain() && !ast_html::is_plain_attr_name(name)) continue;
        for (; walk != sorted.end() && name_less(walk->name, name); ++walk) put(*walk);
        if (walk != sorted.end() && !name_less(name, walk->name)) ++walk;
        put(AttrSpec{name, value});
    }
    for (; walk != sorted.end(); ++walk) put(*walk);
}

// The parts stored straight into the output: the texts of tags are a few bytes long, too short
// to pay for an append each.
template <class... Parts>
void store(std::string& out, const Parts&... parts) {
    const std::size_t start = out.size();
    const std::size_t end = start + (std::string_view(parts).size() + ...);
    out.resize_and_overwrite(end, [&](char* data, std::size_t) {
        char* at = data + start;
        ((at = base::mem::copy_short(at, parts)), ...);
        return end;
    });
}

// The room ` name="value"` may take, with a prefix of at most five bytes and `:`.
std::size_t attribute_room(const Attribute& a) {
    return a.name.size() + 10 + base::html::max_escaped_attribute_size(a.value.size());
}

std::size_t attribute_room(const AttrSpec& a) {
    return a.name.size() + 4 + base::html::max_escaped_attribute_size(a.value.size());
}

// ` name="value"` written from `at`; the end of what it wrote.
[[gnu::always_inline]] inline char* put_attribute(char* at, const AttrSpec& a) {
    *at++ = ' ';
    at = base::mem::copy_short(at, a.name);
    *at++ = '=';
    *at++ = '"';
    at = base::html::put_escaped_attribute(at, a.value);
    *at++ = '"';
    return at;
}
[[gnu::always_inline]] inline char* put_attribute(char* at, const Attribute& a) {
    *at++ = ' ';
    if (a.ns != base::html::AttrNamespace::None) {
        if (const std::string_view prefix = a.prefix(); !prefix.empty()) {
            at = base::mem::copy_short(at, prefix);
            *at++ = ':';
        }
    }
    at = base::mem::copy_short(at, a.name);
    *at++ = '=';
    *at++ = '"';
    at = base::html::put_escaped_attribute(at, a.value);
    *at++ = '"';
    return at;
}

// The tag stored in one step, sized for the longest escaping: tags are too short to pay for an
// append per part.
// `Attr`: base::html::Attribute, or the walk's AttrSpec.
template <class Attr>
void write_start_tag(std::string& out, std::string_view name, std::span<const Attr> attrs) {
    std::size_t room = name.size() + 2;
    for (const Attr& a : attrs) room += attribute_room(a);
    const std::size_t start = out.size();
    out.resize_and_overwrite(start + room, [&](char* data, std::size_t) {
        char* at = data + start;
        *at++ = '<';
        at = base::mem::copy_short(at, name);
        for (const Attr& a : attrs) at = put_attribute(at, a);
        *at++ = '>';
        return static_cast<std::size_t>(at - data);
    });
}

// The tag of the walk's sorted attributes with a group's entries merged in (`merge_group`),
// stored in one step like `write_start_tag`; the room counts every attribute of both lists.
void write_merged_start_tag(std::string& out, std::string_view name, std::span<const AttrSpec> sorted,
                            const ast_html::HtmlAttrs& html) {
    std::size_t room = name.size() + 2;
    for (const AttrSpec& a : sorted) room += attribute_room(a);
    for (const auto& [entry_name, value] : html.entries()) room += attribute_room(AttrSpec{entry_name, value});
    const std::size_t start = out.size();
    out.resize_and_overwrite(start + room, [&](char* data, std::size_t) {
        char* at = data + start;
        *at++ = '<';
        at = base::mem::copy_short(at, name);
        merge_group(sorted, html, [&](const AttrSpec& a) { at = put_attribute(at, a); });
        *at++ = '>';
        return static_cast<std::size_t>(at - data);
    });
}

// The tag of the list with its id set to `id` as base::html::set_attr sets it, the list left as
// it is.
void write_start_tag(std::string& out, std::string_view name, std::span<const Attribute> attrs,
                     std::string_view id_value) {
    const Attribute id_name{base::html::AttrNamespace::None, "id", {}};
    const auto at_id = std::lower_bound(attrs.begin(), attrs.end(), id_name, base::html::attribute_less);
    const auto after = at_id != attrs.end() && !base::html::attribute_less(id_name, *at_id) ? at_id + 1 : at_id;
    const AttrSpec id{"id", id_value};
    std::size_t room = name.size() + 2 + attribute_room(id);
    for (const Attribute& a : attrs) room += attribute_room(a);
    const std::size_t start = out.size();
    out.resize_and_overwrite(start + room, [&](char* data, std::size_t) {
        char* at = data + start;
        *at++ = '<';
        at = base::mem::copy_short(at, name);
        for (auto it = attrs.begin(); it != at_id; ++it) at = put_attribute(at, *it);
        at = put_attribute(at, id);
        for (auto it = after; it != attrs.end(); ++it) at = put_attribute(at, *it);
        *at++ = '>';
        return static_cast<std::size_t>(at - data);
    });
}

void write_end_tag(std::string& out, std::string_view name) { store(out, "</", name, ">"); }

// Room for an anchor: its literals, 47 bytes at most, and the id escaped twice.
std::size_t anchor_room(std::string_view id) { return 64 + 2 * base::html::max_escaped_attribute_size(id.size()); }

// `<a name="{id}" href="#{id}">`, with class heading-anchor for the heading's own anchor; stored
// in one step like a start tag.
void write_anchor(std::string& out, std::string_view id, bool heading_anchor) {
    const std::size_t start = out.size();
    out.resize_and_overwrite(start + anchor_room(id), [&](char* data, std::size_t) {
        char* at = data + start;
        // Literals of known length, copied as words.
        auto put = [&]<std::size_t N>(const char(&text)[N]) {
            std::memcpy(at, text, N - 1);
            at += N - 1;
        };
        if (heading_anchor) {
            put("<a class=\"heading-anchor\" href=\"#");
        } else {
            put("<a href=\"#");
        }
        at = base::html::put_escaped_attribute(at, id);
        put("\" name=\"");
        at = base::html::put_escaped_attribute(at, id);
        put("\"></a>");
        return static_cast<std::size_t>(at - data);
    });
}

// Room for a heading's anchors.
std::size_t anchors_room(const HeadingIds::Assigned& assigned) {
    return anchor_room(assigned.id) + (assigned.slug ? anchor_room(*assigned.slug) : 0);
}

base::html::NodeId anchor_node(base::html::Dom& dom, const std::string& id, bool heading_anchor) {
    std::vector<Attribute> attrs;
    if (heading_anchor) attrs.push_back({base::html::AttrNamespace::None, "class", "heading-anchor"});
    attrs.push_back({base::html::AttrNamespace::None, "href", "#" + id});
    attrs.push_back({base::html::AttrNamespace::None, "name", id});
    return dom.create_element("a", std::move(attrs));
}

// The headings of a fragment in document order (node ids follow creation, not the tree).
std::vector<base::html::NodeId> fragment_headings(const base::html::Dom& fragment) {
    std::vector<base::html::NodeId> ordered;
    for (base::html::NodeId n = fragment.root(); n != base::html::no_node;) {
        if (fragment.is_element(n) && is_heading_name(fragment.name(n))) ordered.push_back(n);
        if (auto c = fragment.first_child(n)) {
            n = c;
            continue;
        }
        while (n != base::html::no_node && fragment.next_sibling(n) == base::html::no_node) n = fragment.parent(n);
        if (n != base::html::no_node) n = fragment.next_sibling(n);
    }
    return ordered;
}

// Writes what the DOM writer would build, as the DOM serialiser writes it after the DOM passes
// (attribute groups, link marks, heading ids and anchors, the dropped title heading).
class HtmlSink {
public:
    static constexpr bool copies_raw_html = false;
    static std::string_view value(std::string_view text) { return text; }
    static void append_url(std::string& out, std::string_view destination) { writer::append_dom_url(out, destination); }
    HtmlSink(std::string& out, const ast_html::HostGroups& groups, const TextPasses& passes)
        : out_(out), groups_(groups), passes_(passes) {
        stack_.reserve(64);
        stack_.emplace_back().name = "html";
    }

    // An element of the walk: one without attributes, group or id is written by copying its tag.
    // The calls that look up a host's group or grow the stack are made apart, so that an element
    // of neither saves no registers for them.
    void open(const ElementName& name, std::span<AttrSpec> attrs, const Event* host) {
        if (host != nullptr && groups_.may_hold(host->range.start)) return open_hosted(name, attrs, host);
        if (!attrs.empty() || name.heading()) return open_walk_listed(name, attrs, nullptr);
        open_plain(name);
    }
    // An element of the walk with its start tag written out: the tag copied.
    void open_fixed(const FixedElement& element) {
        if (stack_.size() == stack_.capacity()) [[unlikely]]
            stack_.reserve(2 * stack_.size());
        stack_.push_back({element.name.view(), &element.name});
        if (suppressed_ == 0) put_tag<FixedTag::room>(element.start_tag.data(), element.start_tag.size());
    }
    // Whether a group may be found at the host: an element of it is then opened with the host.
    bool may_hold_group(const Event& host) const { return groups_.may_hold(host.range.start); }
    // A void element of the walk with its start tag written out: the tag copied.
    void void_fixed(const FixedElement& element) {
        if (suppressed_ == 0) put_tag<FixedTag::room>(element.start_tag.data(), element.start_tag.size());
    }
    // An inline section's start tag, an InlineHtml event of the plan, copied and its element
    // opened as raw HTML opens it, when the tag reads back as it is written; false when it is
    // to be read as raw HTML.
    bool open_section(const Event& e) {
        const ast_html::ExtSpanPlan* section = groups_.section_written_as_read(e);
        if (section == nullptr) return false;
        if (suppressed_ == 0) store(out_, section->open_tag);
        Open& open = stack_.emplace_back();
        open.name = raw_names_.emplace_back("span");
        open.raw = true;
        ++raw_open_;
        return true;
    }
    // An element of raw HTML.
    void open(std::string_view name, std::span<Attribute> attrs, bool raw, const Event* host) {
        if (!raw) return open_listed(name, attrs, group_of(host), nullptr);
        const bool heading = is_heading_name(name);
        std::vector<Attribute> owned;
        const std::span<const Attribute> list = prepare(name, attrs, nullptr, heading ? &owned : nullptr);
        const bool is_void = base::html::is_void_element(name);
        const std::size_t tag_start = out_.size();
        if (suppressed_ == 0) write_start_tag(out_, name, list);
        Open& open = stack_.emplace_back();
        if (heading) open.heading = begin_heading(name, std::move(owned), tag_start);
        open.name = raw_names_.emplace_back(name);
        open.raw = true;
        open.void_parent = is_void;
        open.raw_text = base::html::is_raw_text_element(name);
        ++raw_open_;
        suppressed_ += is_void ? 1 : 0;
    }

    void void_element(const ElementName& name, std::span<AttrSpec> attrs, const Event* host) {
        const HostGroup* group = group_of(host);
        if (!attrs.empty() || group != nullptr || name.heading()) return void_walk_listed(name, attrs, group);
        if (suppressed_ > 0) return;
        put_tag(name.start_tag(), name.start_tag_size());
        if (!base::html::is_void_element(name.view())) put_tag(name.end_tag(), name.end_tag_size());
    }
    void void_element(std::string_view name, std::span<Attribute> attrs, const Event* host) {
        void_listed(name, attrs, group_of(host));
    }

    void text(std::string_view s) {
        add_heading_text(s);
        if (suppressed_ > 0) return;
        text_unrecorded(s);
    }
    // A line feed is written as it is, escaped or not.
    void newline() {
        add_heading_text("\n");
        if (suppressed_ == 0) put_line_feed();
    }
    void quoted_text(std::string_view s) { text(s); }

    void pop() {
        if (stack_.size() <= 1) return;
        const Open& top = stack_.back();
        if (top.element == nullptr || top.heading != no_heading) return pop_listed();
        if (suppressed_ == 0) put_tag(top.element->end_tag(), top.element->end_tag_size());
        stack_.pop_back();
    }
    // pop(), then newline(): outside headings, a walk's element has its end tag and the line feed
    // stored in one step.
    void pop_line() {
        const Open& top = stack_.back();
        if (stack_.size() <= 1 || top.element == nullptr || top.heading != no_heading || grouping()) {
            pop();
            return newline();
        }
        if (suppressed_ == 0) put_tag(top.element->end_tag(), top.element->end_tag_size(), true);
        stack_.pop_back();
    }

    // Parsed as the DOM writer parses it; its top-level nodes written as children of the
    // innermost open element.
    void graft(std::string_view html) {
        // A comment alone writes out as it is parsed; outside headings nothing else is made of it.
        if (!grouping() && base::html::is_plain_comment(html)) {
            if (suppressed_ == 0) out_ += html;
            return;
        }
        if (!grouping() && base::html::is_plain_unclosed_comment(html)) {
            if (suppressed_ == 0) {
                out_ += html;
                out_ += "-->";
            }
            return;
        }
        // A start tag the input ends in is dropped; tags a body ignores and doctypes leave only
        // the text, comments and `code` and `kbd` elements around them.
        if (base::html::is_unclosed_start_tag(html)) return;
        if (const auto kept = base::html::plain_inline_markup(html, stack_.back().raw_text)) {
            add_heading_text(kept->text);
            if (suppressed_ == 0) out_ += kept->html;
            return;
        }
        base::html::Dom fragment = base::html::parse_fragment(html, "body");
        const auto first = fragment.first_child(fragment.root());
        if (first == base::html::no_node) return;
        for_each_top_node(fragment, [&](base::html::NodeId n) {
            if (!grouping()) return;
            if (fragment.is_text(n)) {
                add_heading_text(fragment.text(n));
            } else {
                add_heading_text(fragment.text_content(n));
            }
        });
        if (passes_.stamp_link_meta) mark_vnk_link_attrs(fragment);
        if (passes_.soft_fail_inner_links) mark_soft_failed_inner_links(fragment);
        std::vector<base::html::NodeId> headings;
        if (names_raw_heading(html)) headings = fragment_headings(fragment);
        if (headings.empty()) {
            if (suppressed_ == 0) write_fragment(fragment, stack_.back().raw_text, out_);
            return;
        }
        if (grouping()) {
            defer_fragment(std::move(fragment), headings);
            return;
        }
        for (auto h : headings) {
            std::string text = fragment.text_content(h);
            name_fragment_heading(fragment, h, std::move(text));
        }
        if (suppressed_ == 0) write_fragment(fragment, stack_.back().raw_text, out_);
    }

    std::size_t open_raw_elements() const { return raw_open_; }

    WrittenHtml finish() {
        while (stack_.size() > 1) pop();
        return {{}, std::move(headings_), dropped_title_};
    }

private:
    static constexpr std::size_t no_heading = static_cast<std::size_t>(-1);

    struct Open {
        std::string_view name;                 // the walk's element's, or the raw tag's entry of `raw_names_`
        const ElementName* element = nullptr;  // the walk's element, none for raw HTML
        bool raw = false;                      // opened by a raw HTML tag
        bool void_parent = false;              // a void element: its content is not written
        bool raw_text = false;                 // its text children are written as they are
        std::size_t heading = no_heading;      // its entry in the open heading group
    };
    // A heading of the open group: a written element, or an element of a held-back fragment.
    struct PendingHeading {
        std::string name;
        std::vector<Attribute> attrs;  // of a written element
        std::size_t fragment = no_heading;
        base::html::NodeId node = base::html::no_node;
        std::string text;
        std::size_t tag_start = 0;  // its start tag in the output
        std::size_t tag_end = 0;
        std::size_t anchors_at = 0;  // before its end tag
        std::size_t end = 0;         // after its end tag
        std::size_t open_seq = 0;
        std::size_t close_seq = 0;
        bool written = false;  // not inside a void element
        bool open = false;
    };
    // A fragment holding headings, written when the group's ids are known.
    struct PendingFragment {
        base::html::Dom dom;
        std::size_t at;
        std::size_t seq;
        bool raw_text;
        bool written;
    };
    // Headings from the start of an outermost heading to its end: their ids are given in
    // document order once the outermost one's text is complete.
    struct Group {
        std::size_t start = 0;
        std::vector<PendingHeading> headings;
        std::vector<std::size_t> open;
        std::vector<PendingFragment> fragments;
        std::size_t seq = 0;
    };
    struct Edit {
        enum class Kind { Replace, Insert, Delete, Fragment } kind;
        std::size_t pos;
        std::size_t end;
        std::size_t seq;
        std::string text;
        std::size_t fragment = 0;
    };

    const HostGroup* group_of(const Event* host) {
        return host != nullptr ? groups_.find(host->tag.kind, host->range.start) : nullptr;
    }

    // The element's attributes, sorted, with its group and link marks: moved into `kept` when
    // given, copied into a list kept from element to element (whose strings keep their memory)
    // when they have to change, else sorted in place.
    std::span<const Attribute> prepare(std::string_view name, std::span<Attribute> attrs, const HostGroup* group,
                                       std::vector<Attribute>* kept) {
        const std::span<Attribute> sorted = sort_attrs(attrs);
        const bool marks = name == "a" && (passes_.stamp_link_meta || passes_.soft_fail_inner_links);
        if (group == nullptr && !marks && kept == nullptr) return sorted;
        return marked_attrs(sorted, group, marks, kept);
    }
    // The sorted attributes with their group and link marks, in `kept` or the list kept from
    // element to element: out of line, as most elements have neither.
    [[gnu::noinline]] std::span<const Attribute> marked_attrs(std::span<Attribute> sorted, const HostGroup* group,
                                                              bool marks, std::vector<Attribute>* kept) {
        std::vector<Attribute>& owned = kept != nullptr ? *kept : changed_attrs_;
        if (kept != nullptr) {
            owned.assign(std::make_move_iterator(sorted.begin()), std::make_move_iterator(sorted.end()));
        } else {
            owned.assign(sorted.begin(), sorted.end());
        }
        if (group != nullptr) ast_html::apply_host_group(owned, *group, passes_.zone_class);
        if (marks && passes_.stamp_link_meta) mark_vnk_link_attrs(owned);
        if (marks && passes_.soft_fail_inner_links) mark_soft_failed_inner_link(owned);
        return owned;
    }

    [[gnu::noinline]] void open_hosted(const ElementName& name, std::span<AttrSpec> attrs, const Event* host) {
        const HostGroup* group = group_of(host);
        if (!attrs.empty() || group != nullptr || name.heading()) return open_walk_listed(name, attrs, group);
        open_plain(name);
    }
    // An element of the walk without attributes, group or id: its tag copied.
    void open_plain(const ElementName& name) {
        if (stack_.size() == stack_.capacity()) [[unlikely]]
            return open_plain_growing(name);
        // Pushed before the tag is written: the write could change any byte, the stack's too, as
        // far as the compiler knows.
        stack_.push_back({name.view(), &name});
        if (suppressed_ == 0) put_tag(name.start_tag(), name.start_tag_size());
    }
    [[gnu::noinline]] void open_plain_growing(const ElementName& name) {
        stack_.reserve(2 * stack_.size());
        open_plain(name);
    }

    // Whether the element's attributes are given the link step's marks.
    bool marks_links(const ElementName& name) const {
        return name.link() && (passes_.stamp_link_meta || passes_.soft_fail_inner_links);
    }
    // The walk's attributes as a list the group, id and mark passes change; its strings keep their
    // memory from element to element. The views are given sorted, so that no string is moved in
    // the list's own sort.
    std::span<Attribute> listed(std::span<const AttrSpec> attrs) {
        if (listed_.size() < attrs.size()) listed_.resize(attrs.size());
        for (std::size_t i = 0; i < attrs.size(); ++i) {
            Attribute& a = listed_[i];
            a.ns = base::html::AttrNamespace::None;
            a.name.assign(attrs[i].name);
            a.value.assign(attrs[i].value);
        }
        return std::span(listed_).first(attrs.size());
    }

    // An element of the walk with its attributes listed: written from the walk's views, with its
    // group if any; a heading with a group, or a link the marks change, goes through a list of
    // strings.
    [[gnu::noinline]] void open_walk_listed(const ElementName& name, std::span<AttrSpec> attrs,
                                            const HostGroup* group) {
        if (name.heading() && group == nullptr) return open_heading(name, sort_attrs(attrs));
        if (name.heading() || marks_links(name))
            return open_listed(name.view(), listed(sort_attrs(attrs)), group, &name);
        if (suppressed_ == 0) write_walk_start_tag(name.view(), sort_attrs(attrs), group);
        stack_.push_back({name.view(), &name});
    }
    [[gnu::noinline]] void void_walk_listed(const ElementName& name, std::span<AttrSpec> attrs,
                                            const HostGroup* group) {
        if (name.heading() || marks_links(name)) return void_listed(name.view(), listed(sort_attrs(attrs)), group);
        if (suppressed_ > 0) return;
        write_walk_start_tag(name.view(), sort_attrs(attrs), group);
        if (!base::html::is_void_element(name.view())) write_end_tag(out_, name.view());
    }
    // A heading of the walk without a group: its tag written from the sorted views, which it
    // keeps as strings for its id, in the list the last group's heading left.
    void open_heading(const ElementName& name, std::span<const AttrSpec> sorted) {
        std::vector<Attribute> kept = std::move(spare_attrs_);
        kept.resize(sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            kept[i].ns = base::html::AttrNamespace::None;
            kept[i].name.assign(sorted[i].name);
            kept[i].value.assign(sorted[i].value);
        }
        const std::size_t tag_start = out_.size();
        if (suppressed_ == 0) write_start_tag(out_, name.view(), sorted);
        Open& open = stack_.emplace_back();
        open.heading = begin_heading(name.view(), std::move(kept), tag_start);
        open.name = name.view();
        open.element = &name;
    }
    void write_walk_start_tag(std::string_view name, std::span<const AttrSpec> sorted, const HostGroup* group) {
        if (group == nullptr) return write_start_tag(out_, name, sorted);
        write_grouped_start_tag(name, sorted, *group);
    }
    // The tag with the host's group set on the sorted attributes as `ast_html::apply_host_group`
    // sets it on the DOM's list: the group's entries merged in by name, then the zone's class
    // (in a list kept from element to element).
    [[gnu::noinline]] void write_grouped_start_tag(std::string_view name, std::span<const AttrSpec> sorted,
                                                   const HostGroup& group) {
        std::vector<AttrSpec>& list = grouped_;
        if (group.ext == nullptr) {
            list.assign(sorted.begin(), sorted.end());
            add_zone_class(list);
            return write_start_tag(out_, name, std::span<const AttrSpec>(list));
        }
        const ast_html::HtmlAttrs html(*group.ext);
        if (!group.zone) return write_merged_start_tag(out_, name, sorted, html);
        list.clear();
        merge_group(sorted, html, [&](const AttrSpec& a) { list.push_back(a); });
        add_zone_class(list);
        write_start_tag(out_, name, std::span<const AttrSpec>(list));
    }
    // The zone's class joined to the sorted list's, as `ast_html::apply_group` joins it.
    void add_zone_class(std::vector<AttrSpec>& list) {
        auto find = [&](std::string_view n) {
            auto it = std::lower_bound(list.begin(), list.end(), n,
                                       [](const AttrSpec& a, std::string_view v) { return a.name < v; });
            return std::pair{it, it != list.end() && it->name == n};
        };
        auto get_class = [&]() -> std::optional<std::string_view> {
            auto [it, found] = find("class");
            if (found) return it->value;
            return std::nullopt;
        };
        auto set = [&](std::string_view n, std::string_view value) {
            auto [it, found] = find(n);
            if (found) {
                it->value = value;
                return;
            }
            list.insert(it, {n, value});
        };
        ast_html::apply_group(nullptr, true, passes_.zone_class, joined_class_, get_class, set);
    }

    // An element with its attributes listed: `element` is its name, none for raw HTML.
    [[gnu::noinline]] void open_listed(std::string_view name, std::span<Attribute> attrs, const HostGroup* group,
                                       const ElementName* element) {
        const bool heading = is_heading_name(name);
        std::vector<Attribute> owned;
        const std::span<const Attribute> list = prepare(name, attrs, group, heading ? &owned : nullptr);
        const std::size_t tag_start = out_.size();
        if (suppressed_ == 0) write_start_tag(out_, name, list);
        Open& open = stack_.emplace_back();
        if (heading) open.heading = begin_heading(name, std::move(owned), tag_start);
        open.name = name;
        open.element = element;
    }

    [[gnu::noinline]] void void_listed(std::string_view name, std::span<Attribute> attrs, const HostGroup* group) {
        if (is_heading_name(name)) {
            // An empty heading still gets its id and anchors.
            open_listed(name, attrs, group, nullptr);
            pop();
            return;
        }
        const std::span<const Attribute> list = prepare(name, attrs, group, nullptr);
        if (suppressed_ > 0) return;
        write_start_tag(out_, name, list);
        if (!base::html::is_void_element(name)) write_end_tag(out_, name);
    }

    // The end of a raw element or a heading. A heading alone in its group has its end tag
    // written after its anchors, as the group is finished.
    [[gnu::noinline]] void pop_listed() {
        Open& top = stack_.back();
        suppressed_ -= top.void_parent ? 1 : 0;
        raw_open_ -= top.raw ? 1 : 0;
        if (top.heading != no_heading) group_.headings[top.heading].anchors_at = out_.size();
        if (suppressed_ == 0 && !top.void_parent && !ends_lone_heading(top)) write_end_tag(out_, top.name);
        if (top.heading != no_heading) end_heading(top.heading);
        if (top.raw) raw_names_.pop_back();
        stack_.pop_back();
    }

    // Whether the element is a heading whose end finishes a group of it alone.
    bool ends_lone_heading(const Open& top) const {
        return top.heading != no_heading && group_.open.size() == 1 && group_.headings.size() == 1 &&
               group_.fragments.empty();
    }

    // Inline: a string's own push_back is called out of line. As for a tag, the output that has
    // the room is seen not to grow.
    void put_line_feed() {
        const std::size_t at = out_.size();
        if (at + 1 > out_.capacity()) [[unlikely]]
            return put_line_feed_growing();
        // The size is worked out here: the second argument may be the string's new capacity.
        out_.resize_and_overwrite(at + 1, [at](char* data, std::size_t) {
            data[at] = '\n';
            return at + 1;
        });
    }
    [[gnu::noinline]] void put_line_feed_growing() {
        out_.reserve(out_.size() + 1);
        put_line_feed();
    }

    // A tag of the walk's elements, copied as one block of `room` bytes (`ElementName::tag_room`
    // or `FixedTag::room`), and a line feed after it when `line_feed` (one is stored either way,
    // and kept or not). Where the output has the room, as it mostly has, the compiler sees that
    // the string cannot grow: the caller then saves no registers for a call.
    template <std::size_t room = ElementName::tag_room>
    void put_tag(const char* tag, std::size_t size, bool line_feed = false) {
        const std::size_t start = out_.size();
        if (start + room + 1 > out_.capacity()) [[unlikely]]
            return put_tag_growing<room>(tag, size, line_feed);
        out_.resize_and_overwrite(start + room + 1, [&](char* data, std::size_t) {
            std::memcpy(data + start, tag, room);
            data[start + size] = '\n';
            return start + size + (line_feed ? 1 : 0);
        });
    }
    template <std::size_t room>
    [[gnu::noinline]] void put_tag_growing(const char* tag, std::size_t size, bool line_feed) {
        out_.reserve(out_.size() + room + 1);
        put_tag<room>(tag, size, line_feed);
    }

    template <class F>
    static void for_each_top_node(const base::html::Dom& fragment, F&& f) {
        const auto first = fragment.first_child(fragment.root());
        for (auto n = fragment.first_child(first); n != base::html::no_node; n = fragment.next_sibling(n)) f(n);
        for (auto n = fragment.next_sibling(first); n != base::html::no_node; n = fragment.next_sibling(n)) f(n);
    }

    static void write_fragment(const base::html::Dom& fragment, bool raw_text, std::string& out) {
        for_each_top_node(fragment, [&](base::html::NodeId n) {
            if (!fragment.is_text(n)) {
                base::html::append_outer_html(fragment, n, out);
            } else if (raw_text) {
                out += fragment.text(n);
            } else {
                base::html::append_escaped_text(fragment.text(n), out);
            }
        });
    }

    void text_unrecorded(std::string_view s) {
        if (stack_.back().raw_text) {
            out_ += s;
        } else {
            base::html::append_escaped_text(s, out_);
        }
    }

    // Whether a heading is open: its text and the markup after it wait for the ids of the group.
    bool grouping() const { return !group_.open.empty(); }

    void add_heading_text(std::string_view s) {
        if (grouping()) add_open_headings_text(s);
    }
    // Out of line: outside headings, text and line feeds are written without saving registers
    // for this loop.
    [[gnu::noinline]] void add_open_headings_text(std::string_view s) {
        for (std::size_t i : group_.open) group_.headings[i].text += s;
    }

    std::size_t begin_heading(std::string_view name, std::vector<Attribute> attrs, std::size_t tag_start) {
        if (!grouping()) {
            group_.start = tag_start;
            group_.seq = 0;
        }
        PendingHeading& h = group_.headings.emplace_back();
        h.name = name;
        h.attrs = std::move(attrs);
        h.tag_start = tag_start;
        h.tag_end = out_.size();
        h.open_seq = group_.seq++;
        h.written = suppressed_ == 0;
        h.open = true;
        group_.open.push_back(group_.headings.size() - 1);
        return group_.headings.size() - 1;
    }

    void end_heading(std::size_t index) {
        PendingHeading& h = group_.headings[index];
        h.end = out_.size();
        h.close_seq = group_.seq++;
        h.open = false;
        std::erase(group_.open, index);
        if (group_.open.empty()) finish_group();
    }

    void defer_fragment(base::html::Dom fragment, const std::vector<base::html::NodeId>& headings) {
        const std::size_t index = group_.fragments.size();
        for (auto node : headings) {
            PendingHeading& h = group_.headings.emplace_back();
            h.name = fragment.name(node);
            h.fragment = index;
            h.node = node;
            h.text = fragment.text_content(node);
        }
        group_.fragments.push_back(
            {std::move(fragment), out_.size(), group_.seq++, stack_.back().raw_text, suppressed_ == 0});
    }

    // Whether this heading is the note's first h1 and repeats the title: it is then dropped.
    bool drops_as_title(std::string_view name, std::string_view text) {
        if (passes_.title.empty() || first_h1_seen_ || name != "h1") return false;
        first_h1_seen_ = true;
        dropped_title_ = repeats_title(text, passes_.title);
        return dropped_title_;
    }

    // A fragment's heading given its id and anchors, as `heading_transform` does.
    void name_fragment_heading(base::html::Dom& fragment, base::html::NodeId h, std::string text) {
        HeadingIds::Assigned assigned = ids_.assign(text, fragment.attr(h, "id"));
        if (assigned.set_id) fragment.set_attr(h, "id", assigned.id);
        if (assigned.slug) fragment.append_child(h, anchor_node(fragment, *assigned.slug, false));
        fragment.append_child(h, anchor_node(fragment, assigned.id, true));
        const bool dropped = drops_as_title(fragment.name(h), text);
        headings_.emplace_back(heading_level(fragment.name(h)), std::move(assigned.id), std::move(text));
        if (dropped) fragment.detach(h);
    }

    // Ids in document order, then the group's output rewritten with them. The group's lists keep
    // their memory for the next group.
    void finish_group() {
        if (group_.headings.size() == 1 && group_.fragments.empty()) {
            finish_lone_heading(group_.headings.front());
        } else {
            rewrite_group(group_);
        }
        spare_attrs_ = std::move(group_.headings.back().attrs);
        group_.headings.clear();
        group_.fragments.clear();
    }

    void rewrite_group(Group& group) {
        std::vector<Edit> edits;
        for (PendingHeading& h : group.headings) {
            if (h.fragment != no_heading) {
                name_fragment_heading(group.fragments[h.fragment].dom, h.node, std::move(h.text));
                continue;
            }
            HeadingIds::Assigned assigned = ids_.assign(h.text, base::html::find_attr(h.attrs, "id"));
            const bool dropped = drops_as_title(h.name, h.text);
            if (h.written && dropped) {
                edits.push_back({Edit::Kind::Delete, h.tag_start, h.end, h.open_seq, {}});
            } else if (h.written) {
                if (assigned.set_id) {
                    std::string tag;
                    write_start_tag(tag, h.name, h.attrs, assigned.id);
                    edits.push_back({Edit::Kind::Replace, h.tag_start, h.tag_end, h.open_seq, std::move(tag)});
                }
                std::string anchors;
                anchors.reserve(anchors_room(assigned));
                if (assigned.slug) write_anchor(anchors, *assigned.slug, false);
                write_anchor(anchors, assigned.id, true);
                edits.push_back({Edit::Kind::Insert, h.anchors_at, h.anchors_at, h.close_seq, std::move(anchors)});
            }
            headings_.emplace_back(heading_level(h.name), std::move(assigned.id), std::move(h.text));
        }
        for (std::size_t i = 0; i < group.fragments.size(); ++i) {
            const PendingFragment& f = group.fragments[i];
            if (f.written) edits.push_back({Edit::Kind::Fragment, f.at, f.at, f.seq, {}, i});
        }
        std::sort(edits.begin(), edits.end(),
                  [](const Edit& a, const Edit& b) { return a.pos != b.pos ? a.pos < b.pos : a.seq < b.seq; });

        std::string rebuilt;
        rebuilt.reserve(out_.size() - group.start + 128);
        std::size_t cursor = group.start;
        std::size_t skip_until = 0;
        for (const Edit& e : edits) {
            if (e.pos < skip_until) continue;
            rebuilt.append(out_, cursor, e.pos - cursor);
            cursor = e.pos;
            switch (e.kind) {
                case Edit::Kind::Replace:
                    rebuilt += e.text;
                    cursor = e.end;
                    break;
                case Edit::Kind::Insert: rebuilt += e.text; break;
                case Edit::Kind::Delete:
                    cursor = e.end;
                    skip_until = e.end;
                    break;
                case Edit::Kind::Fragment:
                    write_fragment(group.fragments[e.fragment].dom, group.fragments[e.fragment].raw_text, rebuilt);
                    break;
            }
        }
        rebuilt.append(out_, cursor);
        out_.resize(group.start);
        out_ += rebuilt;
    }

    // A heading with no heading inside: its id and anchors go in place, its content being the
    // last thing written.
    void finish_lone_heading(PendingHeading& h) {
        HeadingIds::Assigned assigned = ids_.assign(h.text, base::html::find_attr(h.attrs, "id"));
        const bool dropped = drops_as_title(h.name, h.text);
        if (h.written && dropped) {
            out_.resize(h.tag_start);
        } else if (h.written) {
            // The anchors go after the content, and the end tag after them.
            if (assigned.slug) write_anchor(out_, *assigned.slug, false);
            write_anchor(out_, assigned.id, true);
            write_end_tag(out_, h.name);
            if (assigned.set_id) {
                tag_.clear();
                write_start_tag(tag_, h.name, h.attrs, assigned.id);
                out_.replace(h.tag_start, h.tag_end - h.tag_start, tag_);
            }
        }
        headings_.emplace_back(heading_level(h.name), std::move(assigned.id), std::move(h.text));
    }

    std::string& out_;
    const ast_html::HostGroups& groups_;
    const TextPasses& passes_;
    std::vector<Open> stack_;  // as deep as the note nests
    // The names of the open raw elements; the store never moves them, so `Open::name` views them.
    base::mem::ChunkedStore<std::string> raw_names_;
    std::size_t raw_open_ = 0;
    std::size_t suppressed_ = 0;  // open void elements
    Group group_;                 // the headings open now and what waits on them; empty lists keep their memory
    HeadingIds ids_;
    std::vector<Attribute> changed_attrs_;  // an element's attributes with its group or marks
    std::vector<Attribute> listed_;         // the walk's attributes of such an element
    std::vector<AttrSpec> grouped_;         // the walk's attributes of an element with its group
    std::string joined_class_;              // its class with the zone's
    std::string tag_;                       // a heading's start tag with its id, kept for the next
    std::vector<Attribute> spare_attrs_;    // the attributes of the last group's last heading, for the next
    std::vector<HeadingMeta> headings_;
    bool first_h1_seen_ = false;
    bool dropped_title_ = false;
};

}  // namespace

bool names_raw_heading(std::string_view raw) {
    for (std::size_t p = raw.find('<'); p != std::string_view::npos && p + 2 < raw.size(); p = raw.find('<', p + 1)) {
        if ((raw[p + 1] == 'h' || raw[p + 1] == 'H') && raw[p + 2] >= '1' && raw[p + 2] <= '7') return true;
    }
    return false;
}

WrittenHtml push_html_text(writer::EventSource& events, const DomWriterOptions& options,
                           const ast_html::HostGroups& groups, const TextPasses& passes, std::size_t size_hint) {
    std::string html;
    html.reserve(size_hint);
    base::mem::advise_huge_pages(html.data(), html.capacity());
    HtmlSink sink(html, groups, passes);
    EventWalker<HtmlSink>(writer::EventStream(events), options, sink).run();
    WrittenHtml written = sink.finish();
    written.html = std::move(html);
    return written;
}

}  // namespace vantle_markdown::dom_writer
