#pragma once
// One walk over the note's events for every output: the elements, classes and data attributes
// of each event, footnote definitions moved to the end. The sink builds a DOM, writes the HTML
// text that DOM would serialise to, or writes plain HTML text with raw HTML copied through.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/html/dom.hpp"
#include "base/html/parse.hpp"
#include "base/mem/short_copy.hpp"
#include "base/text/white_space.hpp"
#include "element_name.hpp"
#include "md_parser/event.hpp"
#include "plain_elements.hpp"
#include "raw_tag.hpp"
#include "vantle_markdown/dom_writer.hpp"
#include "writer_common.hpp"

namespace vantle_markdown::dom_writer {

// Raw opening tags open elements that receive the following content; beyond this many open
// at once a lone tag is parsed as a fragment, so raw HTML cannot nest the note without bound.
inline constexpr std::size_t max_open_raw_elements = 64;

// An attribute as the walk names it; its texts last until the element's list is filled.
struct AttrSpec {
    std::string_view name;
    std::string_view value;
};

inline AttrSpec attr(std::string_view name, std::string_view value) { return {name, value}; }

// A start tag written out and padded with zeros to `room` bytes: a writer copies it as one block.
class FixedTag {
public:
    static constexpr std::size_t room = 48;

    // The start tag of `name` with `attrs` (at most four, values without bytes to escape) in the
    // order the writer sorts them.
    consteval FixedTag(std::string_view name, std::span<const AttrSpec> attrs) {
        std::array<AttrSpec, 4> sorted{};
        if (attrs.size() > sorted.size()) throw "more attributes than a fixed tag holds";
        std::copy(attrs.begin(), attrs.end(), sorted.begin());
        std::sort(sorted.begin(), sorted.begin() + attrs.size(),
                  [](const AttrSpec& a, const AttrSpec& b) { return a.name < b.name; });
        put("<");
        put(name);
        for (std::size_t i = 0; i < attrs.size(); ++i) {
            if (sorted[i].value.find_first_of("&\"\xC2") != std::string_view::npos) throw "a value to escape";
            put(" ");
            put(sorted[i].name);
            put("=\"");
            put(sorted[i].value);
            put("\"");
        }
        put(">");
    }
    const char* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    consteval void put(std::string_view text) {
        if (size_ + text.size() > room) throw "the tag does not fit the room";
        for (char c : text) bytes_[size_++] = c;
    }

    char bytes_[room] = {};
    std::size_t size_ = 0;
};

// An element of the walk whose attributes have set values, and its start tag as a text writer
// writes it: such a writer copies the tag, the others list the attributes in their order.
struct FixedElement {
    consteval FixedElement(const ElementName& element, std::span<const AttrSpec> attributes)
        : name(element), attrs(attributes), start_tag(element.view(), attributes) {}

    const ElementName& name;
    std::span<const AttrSpec> attrs;
    FixedTag start_tag;
};

// The styles of table cells aligned left, center and right.
inline constexpr AttrSpec alignment_style_attrs[3] = {{"style", writer::alignment_styles[1]},
                                                      {"style", writer::alignment_styles[2]},
                                                      {"style", writer::alignment_styles[3]}};

// Table cells aligned by their column, by cell kind (head, body) and alignment (left, center,
// right).
inline constexpr FixedElement aligned_cells[2][3] = {
    {{element::th, {&alignment_style_attrs[0], 1}},
     {element::th, {&alignment_style_attrs[1], 1}},
     {element::th, {&alignment_style_attrs[2], 1}}},
    {{element::td, {&alignment_style_attrs[0], 1}},
     {element::td, {&alignment_style_attrs[1], 1}},
     {element::td, {&alignment_style_attrs[2], 1}}},
};

// A task list item's checkbox, checked or not: the checked one's attributes are the other's and
// `checked` after them.
inline constexpr AttrSpec checkbox_attrs[3] = {{"disabled", ""}, {"type", "checkbox"}, {"checked", ""}};
inline constexpr FixedElement checkboxes[2] = {{element::input, {checkbox_attrs, 2}},
                                               {element::input, {checkbox_attrs, 3}}};

// A footnote reference's sup element, and a footnote definition's label.
inline constexpr AttrSpec footnote_reference_class[1] = {{"class", "footnote-reference"}};
inline constexpr FixedElement footnote_reference{element::sup, footnote_reference_class};
inline constexpr AttrSpec footnote_label_class[1] = {{"class", "footnote-definition-label"}};
inline constexpr FixedElement footnote_label{element::span, footnote_label_class};

// The block quotes of alerts, by the kind's value.
inline constexpr AttrSpec alert_class_attrs[5] = {{"class", writer::alert_classes[0]},
                                                  {"class", writer::alert_classes[1]},
                                                  {"class", writer::alert_classes[2]},
                                                  {"class", writer::alert_classes[3]},
                                                  {"class", writer::alert_classes[4]}};
inline constexpr FixedElement alert_quotes[5] = {{element::blockquote, {&alert_class_attrs[0], 1}},
                                                 {element::blockquote, {&alert_class_attrs[1], 1}},
                                                 {element::blockquote, {&alert_class_attrs[2], 1}},
                                                 {element::blockquote, {&alert_class_attrs[3], 1}},
                                                 {element::blockquote, {&alert_class_attrs[4], 1}}};

// The attributes of the element being written, as views of texts that last until the sink has
// taken the element. A value made for the element alone (escaped, or a source mark) is copied
// into a string of the list's own, which keeps its memory from element to element.
class AttrList {
public:
    void clear() {
        size_ = 0;
        copies_used_ = 0;
    }
    // A name or value given as a string of its own, which ends before the sink takes the
    // element, is copied; the others are viewed.
    template <class Name, class Value>
    void add(Name&& name, Value&& value) {
        add_view(kept(std::forward<Name>(name)), kept(std::forward<Value>(value)));
    }
    void add(const AttrSpec& spec) { add_view(spec.name, spec.value); }
    // A value that ends before the sink takes the element, copied.
    void add_copy(std::string_view name, std::string_view value) { add_view(name, copy(value)); }
    std::span<AttrSpec> span() { return {items_.data(), size_}; }

private:
    void add_view(std::string_view name, std::string_view value) {
        if (size_ == items_.size()) [[unlikely]]
            grow();
        items_[size_++] = {name, value};
    }
    // Out of line: an item added where the list has the room is then two stores.
    [[gnu::noinline]] void grow() { items_.emplace_back(); }
    // `Text` is a plain std::string only for a temporary string.
    template <class Text>
    std::string_view kept(Text&& text) {
        if constexpr (std::is_same_v<Text, std::string>) {
            return copy(text);
        } else {
            return std::string_view(text);
        }
    }
    std::string_view copy(std::string_view text) {
        if (copies_used_ == copies_.size()) copies_.emplace_back();
        std::string& to = copies_[copies_used_++];
        to.assign(text);
        return to;
    }

    std::vector<AttrSpec> items_;
    std::deque<std::string> copies_;  // never moves a string, which views are taken of
    std::size_t copies_used_ = 0;
    std::size_t size_ = 0;
};

// Sink: open(element, attrs, host start event or null) and void_element(element, attrs, host) for
// the walk's elements (their attributes as views, `AttrSpec`), open(name, attrs, raw, host) and
// void_element(name, attrs, host) for those of raw HTML (as `base::html::Attribute`), text(s),
// newline() (text "\n"), quoted_text(s) (math and front matter), pop(); attribute values made
// by the static value(text) and append_url(out, destination). A sink with
// `copies_raw_html` takes raw HTML by raw(html) and a mark's start tag by start_tag(name, attrs),
// and tells ends_with_newline() itself; the others take graft(html) and open_raw_elements(), raw
// HTML becoming real elements.

// Text the HTML fragment parser gives back as one text node of the same bytes: no markup, no
// references, no carriage returns, and only characters it keeps as they are.
inline bool is_verbatim_text(std::string_view html) { return base::html::verbatim_text_length(html) == html.size(); }

template <class Sink>
class EventWalker {
public:
    using Attribute = base::html::Attribute;
    using Event = md_parser::Event;
    using EventKind = md_parser::EventKind;
    using TagKind = md_parser::TagKind;

    EventWalker(writer::EventStream stream, const DomWriterOptions& options, Sink& sink)
        : options_(options), stream_(stream), sink_(sink) {}

    void run() {
        while (Event* e = stream_.next()) {
            if (e->is_start(TagKind::FootnoteDefinition)) {
                deferred_.hold(*e, stream_, footnotes_);
            } else {
                handle_event(*e);
            }
        }
        if (!deferred_.empty()) write_deferred_footnotes();
    }

private:
    // The definitions held back, after a separator. Out of line: the walk's loop then keeps no
    // registers for it.
    [[gnu::noinline]] void write_deferred_footnotes() {
        line_start();
        void_el(element::hr, scratch(attr("class", "footnote-definitions-separator")));
        newline();
        deferred_.for_each_in_order([&](std::span<Event> list) {
            stream_.reset(list);
            while (Event* e = stream_.next()) handle_event(*e);
        });
    }

    // The attribute list of the next element; one list serves every element in turn.
    template <class... A>
    AttrList& scratch(const A&... first) {
        attrs_.clear();
        (attrs_.add(first), ...);
        return attrs_;
    }
    // The list is emptied before the sink reads its span, which keeps the items: the sink's call
    // is then the last.
    void open_el(const ElementName& name, AttrList& attrs, const Event* host = nullptr) {
        const std::span<AttrSpec> items = attrs.span();
        attrs.clear();
        sink_.open(name, items, host);
    }
    void open_el(const ElementName& name) { open_el(name, scratch()); }
    void open_fixed(const FixedElement& element) {
        if constexpr (requires { sink_.open_fixed(element); }) {
            sink_.open_fixed(element);
        } else {
            open_el(element.name, fixed_attrs(element));
        }
    }
    // A fixed element that may be the host of a group: listed, with the host, where the sink may
    // find a group at it.
    void open_fixed(const FixedElement& element, const Event& host) {
        if constexpr (requires { sink_.open_fixed(element); }) {
            if (!sink_.may_hold_group(host)) return sink_.open_fixed(element);
        }
        open_el(element.name, fixed_attrs(element), &host);
    }
    void void_fixed(const FixedElement& element) {
        if constexpr (requires { sink_.void_fixed(element); }) {
            sink_.void_fixed(element);
        } else {
            void_el(element.name, fixed_attrs(element));
        }
    }
    AttrList& fixed_attrs(const FixedElement& element) {
        AttrList& attrs = scratch();
        for (const AttrSpec& a : element.attrs) attrs.add(a);
        return attrs;
    }
    void void_el(const ElementName& name, AttrList& attrs, const Event* host = nullptr) {
        const std::span<AttrSpec> items = attrs.span();
        attrs.clear();
        sink_.void_element(name, items, host);
    }
    void void_el(const ElementName& name) { void_el(name, scratch()); }
    // The walk's own state is set first: the sink's call is then the last.
    void text(std::string_view s) {
        if (s.empty()) return;
        ends_with_newline_ = s.back() == '\n';
        sink_.text(s);
    }
    // A footnote's number as text, written without a string of its own.
    void number_text(std::uint64_t n) {
        char digits[20];
        text(std::string_view(digits,
                              static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits)));
    }
    void quoted_text(std::string_view s) {
        if (s.empty()) return;
        ends_with_newline_ = s.back() == '\n';
        sink_.quoted_text(s);
    }
    void newline() {
        ends_with_newline_ = true;
        sink_.newline();
    }
    void line_start() {
        if constexpr (Sink::copies_raw_html) {
            if (!sink_.ends_with_newline()) newline();
        } else if (!ends_with_newline_) {
            newline();
        }
    }
    void pop() { sink_.pop(); }
    // The innermost element closed, and a line feed after it.
    void pop_line() {
        ends_with_newline_ = true;
        if constexpr (requires { sink_.pop_line(); }) {
            sink_.pop_line();
        } else {
            sink_.pop();
            sink_.newline();
        }
    }
    void add_sync(AttrList& attrs, const Event& e, bool range_only) {
        if (options_.span_mapper == nullptr) return;
        writer::sync_values(options_, e.range, range_only,
                            [&](std::string_view name, std::string_view value) { attrs.add_copy(name, value); });
    }
    AttrList& sync(const Event& e, bool range_only) {
        AttrList& attrs = scratch();
        add_sync(attrs, e, range_only);
        return attrs;
    }

    // The common events dispatched here, each kind's own work out of line: the walk's loop then
    // keeps no frame for the work of the others.
    void handle_event(Event& e) {
        switch (e.kind) {
            case EventKind::Start: return start_tag(e);
            case EventKind::End: return end_tag(e);
            case EventKind::Text:
                if (!in_front_matter_) return text(e.text.view());
                if (options_.show_front_matter) quoted_text(e.text.view());
                return;
            case EventKind::SoftBreak: return newline();
            default: return leaf(e);
        }
    }

    [[gnu::noinline]] void leaf(Event& e) {
        switch (e.kind) {
            case EventKind::Start:
            case EventKind::End:
            case EventKind::Text:
            case EventKind::SoftBreak: break;
            case EventKind::Code:
                open_el(element::code, sync(e, true));
                text(e.text.view());
                pop();
                break;
            case EventKind::InlineMath:
            case EventKind::DisplayMath: {
                AttrList& attrs =
                    scratch(attr("class", e.kind == EventKind::InlineMath ? "math math-inline" : "math math-display"));
                add_sync(attrs, e, true);
                open_el(element::span, attrs);
                quoted_text(e.text.view());
                pop();
                break;
            }
            case EventKind::Html: {
                auto injected = writer::inject_data_sp(options_, e.text.view(), html_block_range_, e.range);
                raw_html(injected ? std::string_view(*injected) : e.text.view());
                break;
            }
            case EventKind::InlineHtml: {
                const std::string_view html = e.text.view();
                if constexpr (!Sink::copies_raw_html) {
                    // The end tags of marks and inline sections close the innermost element, as
                    // they would read as raw HTML.
                    if (html.size() == 7 && (html == "</mark>" || html == "</span>")) return pop();
                    if (html.starts_with("<span") && open_section(e)) return;
                }
                if (html != "<mark>") {
                    raw_html(html);
                } else if constexpr (Sink::copies_raw_html) {
                    // Its end tag comes as raw HTML, copied through.
                    sink_.start_tag("mark", sync(e, true).span());
                } else {
                    open_el(element::mark, sync(e, true));
                }
                break;
            }
            case EventKind::FootnoteReference: {
                const std::uint64_t n = footnotes_.number(e.text.view());
                open_fixed(footnote_reference);
                std::string href = "#";
                href += Sink::value(e.text.view());
                open_el(element::a, scratch(attr("href", href)));
                number_text(n);
                pop();
                pop();
                break;
            }
            case EventKind::HardBreak:
                void_el(element::br);
                newline();
                break;
            case EventKind::Rule:
                line_start();
                void_el(element::hr);
                newline();
                break;
            case EventKind::TaskListMarker:
                void_fixed(checkboxes[e.checked ? 1 : 0]);
                newline();
                break;
        }
    }

    // An inline section's start tag written as the sink writes it without reading it as raw HTML;
    // false when it is to be read so. Out of line: the other leaves then save no registers for it.
    [[gnu::noinline]] bool open_section(const Event& e) {
        if constexpr (requires { sink_.open_section(e); }) {
            return sink_.open_raw_elements() < max_open_raw_elements && sink_.open_section(e);
        } else {
            return false;
        }
    }

    [[gnu::noinline]] void start_tag(Event& e) {
        const md_parser::Tag& tag = e.tag;
        switch (tag.kind) {
            case TagKind::Paragraph:
                line_start();
                open_el(element::p, sync(e, false), &e);
                break;
            case TagKind::Heading: {
                line_start();
                AttrList& attrs = scratch();
                if (tag.heading_id()) attrs.add("id", Sink::value(tag.heading_id()->view()));
                if (tag.classes().size() == 1) {
                    attrs.add("class", Sink::value(tag.classes().front().view()));
                } else if (!tag.classes().empty()) {
                    std::string cls;
                    for (const auto& c : tag.classes()) {
                        if (!cls.empty()) cls += ' ';
                        cls += c.view();
                    }
                    attrs.add_copy("class", Sink::value(cls));
                }
                for (const auto& a : tag.attributes()) {
                    if (a.value) {
                        attrs.add(Sink::value(a.key.view()), Sink::value(a.value->view()));
                    } else {
                        attrs.add(Sink::value(a.key.view()), "");
                    }
                }
                add_sync(attrs, e, false);
                open_el(element::headings[std::clamp<std::uint8_t>(tag.level, 1, 6) - 1], attrs, &e);
                break;
            }
            case TagKind::BlockQuote: {
                line_start();
                if (tag.alert && options_.span_mapper == nullptr) {
                    open_fixed(alert_quotes[static_cast<std::size_t>(*tag.alert)], e);
                } else {
                    AttrList& attrs = scratch();
                    if (tag.alert) attrs.add("class", writer::alert_class(*tag.alert));
                    add_sync(attrs, e, false);
                    open_el(element::blockquote, attrs, &e);
                }
                newline();
                break;
            }
            case TagKind::CodeBlock:
                line_start();
                open_el(element::pre, scratch(), &e);
                if (tag.code_block_kind == md_parser::CodeBlockKind::Indented) {
                    open_el(element::code);
                } else {
                    AttrList& attrs = scratch();
                    writer::fenced_code_values(tag.info().view(), fenced_);
                    if (!fenced_.data_meta.empty()) attrs.add("data-meta", Sink::value(fenced_.data_meta));
                    if (!fenced_.class_name.empty()) attrs.add("class", Sink::value(fenced_.class_name));
                    add_sync(attrs, e, false);
                    open_el(element::code, attrs);
                }
                break;
            case TagKind::HtmlBlock:
                html_block_range_ = e.range;
                in_html_block_ = true;
                break;
            case TagKind::List:
                line_start();
                if (!tag.start_number()) {
                    open_el(element::ul, scratch(), &e);
                } else if (*tag.start_number() == 1) {
                    open_el(element::ol, scratch(), &e);
                } else {
                    open_el(element::ol, scratch(attr("start", std::to_string(*tag.start_number()))), &e);
                }
                newline();
                break;
            case TagKind::Item:
                line_start();
                open_el(element::li, sync(e, false));
                break;
            case TagKind::FootnoteDefinition: {
                line_start();
                open_el(element::div,
                        scratch(attr("class", "footnote-definition"), attr("id", Sink::value(tag.label().view()))));
                const std::uint64_t n = footnotes_.number(tag.label().view());
                open_fixed(footnote_label);
                number_text(n);
                pop();
                break;
            }
            case TagKind::DefinitionList: open_el(element::dl); break;
            case TagKind::DefinitionListTitle: open_el(element::dt); break;
            case TagKind::DefinitionListDefinition: open_el(element::dd); break;
            case TagKind::Table:
                open_el(element::table, sync(e, false), &e);
                column_alignments_ = tag.alignments();
                break;
            case TagKind::TableHead:
                in_table_body_ = false;
                cell_index_ = 0;
                open_el(element::thead);
                open_el(element::tr, sync(e, false));
                break;
            case TagKind::TableRow:
                cell_index_ = 0;
                open_el(element::tr, sync(e, false));
                break;
            case TagKind::TableCell: return table_cell(e);
            case TagKind::Emphasis: open_el(element::em); break;
            case TagKind::Strong: open_el(element::strong); break;
            case TagKind::Strikethrough: open_el(element::del); break;
            case TagKind::Superscript: open_el(element::sup); break;
            case TagKind::Subscript: open_el(element::sub); break;
            case TagKind::Link: {
                url_.clear();
                if (tag.link_type == md_parser::LinkType::Email) url_ += "mailto:";
                Sink::append_url(url_, tag.dest_url().view());
                AttrList& attrs = scratch(attr("href", url_));
                if (!tag.title().empty()) attrs.add("title", Sink::value(tag.title().view()));
                open_el(element::a, attrs, &e);
                break;
            }
            case TagKind::Image: {
                AttrList& attrs = sync(e, true);
                url_.clear();
                Sink::append_url(url_, tag.dest_url().view());
                attrs.add("src", url_);
                std::string title(Sink::value(tag.title().view()));
                // Gathering the alt text pulls further events, which may move the buffer that
                // holds `e`: the element's host is a copy taken before, of what a sink reads of
                // a host (its kind and range), without the tag's payload.
                Event host;
                host.kind = e.kind;
                host.range = e.range;
                host.tag.kind = e.tag.kind;
                const std::string alt = writer::gather_alt_text(stream_, footnotes_, ends_with_newline_);
                attrs.add("alt", Sink::value(alt));
                if (!title.empty()) attrs.add("title", title);
                void_el(element::img, attrs, &host);
                break;
            }
            case TagKind::MetadataBlock:
                in_front_matter_ = true;
                if (!options_.show_front_matter) break;
                line_start();
                {
                    AttrList& attrs = scratch(attr("class", "vnkn-block vnkn-block-frontmatter"),
                                              attr("data-block-type", "frontmatter"));
                    add_sync(attrs, e, false);
                    open_el(element::div, attrs);
                }
                open_el(element::pre, scratch(attr("class", "vnkn-block-frontmatter-body")));
                break;
        }
    }

    // Out of line: the other start tags then save no registers for it.
    [[gnu::noinline]] void table_cell(const Event& e) {
        const md_parser::Alignment alignment =
            cell_index_ < column_alignments_.size() ? column_alignments_[cell_index_] : md_parser::Alignment::None;
        if (alignment != md_parser::Alignment::None && options_.span_mapper == nullptr) {
            open_fixed(aligned_cells[in_table_body_ ? 1 : 0][static_cast<int>(alignment) - 1]);
            return;
        }
        AttrList& attrs = sync(e, false);
        const std::string_view style = writer::alignment_style(alignment);
        if (!style.empty()) attrs.add("style", style);
        open_el(in_table_body_ ? element::td : element::th, attrs);
    }

    [[gnu::noinline]] void end_tag(const Event& e) {
        switch (e.tag.kind) {
            case TagKind::Paragraph:
            case TagKind::Heading:
            case TagKind::BlockQuote:
            case TagKind::List:
            case TagKind::Item:
            case TagKind::FootnoteDefinition:
            case TagKind::DefinitionList:
            case TagKind::DefinitionListTitle:
            case TagKind::DefinitionListDefinition:
            case TagKind::TableRow:
            case TagKind::Superscript:
            case TagKind::Subscript: pop_line(); break;
            case TagKind::CodeBlock:
            case TagKind::Table:
                pop();
                pop_line();
                break;
            case TagKind::HtmlBlock:
                html_block_range_.reset();
                in_html_block_ = false;
                if constexpr (!Sink::copies_raw_html) flush_block_html();
                break;
            case TagKind::TableHead:
                pop();
                pop();
                open_el(element::tbody);
                newline();
                in_table_body_ = true;
                break;
            case TagKind::TableCell:
                pop();
                ++cell_index_;
                break;
            case TagKind::Emphasis:
            case TagKind::Strong:
            case TagKind::Strikethrough:
            case TagKind::Link: pop(); break;
            case TagKind::Image: break;
            case TagKind::MetadataBlock:
                if (options_.show_front_matter) {
                    pop();
                    pop_line();
                }
                in_front_matter_ = false;
                break;
        }
    }

    // Raw HTML: a lone closing tag closes the innermost element, a lone opening tag opens
    // one (or adds a void one), anything else is parsed and attached whole. The self-contained
    // lines of an HTML block that follow each other are parsed together.
    void ingest_raw_html(std::string_view html) {
        if (in_html_block_ && is_self_contained_html(html)) {
            block_html_ += html;
            ends_with_newline_ = html.back() == '\n';
            return;
        }
        flush_block_html();
        const std::string_view t = base::text::trim(html);
        if (!t.empty()) {
            if (t.starts_with("</") && close_tag_name(t)) {
                pop();
                return;
            }
            if (auto tag = starts_with_open_tag(t) ? parse_open_tag(t) : std::nullopt) {
                if (tag->self_closing || is_void_element(tag->name)) {
                    sink_.void_element(tag->name, std::span(tag->attrs), nullptr);
                    return;
                }
                if (sink_.open_raw_elements() < max_open_raw_elements) {
                    sink_.open(tag->name, std::span(tag->attrs), true, nullptr);
                    return;
                }
                if (add_empty_element(html, t, *tag)) return;
            } else if (add_text_and_empty_element(html)) {
                return;
            }
        }
        graft_raw_html(html, t);
    }

    // Raw HTML of ordinary elements and plain text, written as the parser would make it. False
    // when it needs the parser.
    bool add_plain_elements(std::string_view html) {
        auto steps = read_plain_elements(html);
        if (!steps) return false;
        std::size_t open = 0;
        for (PlainStep& step : *steps) {
            switch (step.kind) {
                case PlainStep::Kind::Open:
                    sink_.open(step.tag.name, std::span(step.tag.attrs), true, nullptr);
                    ++open;
                    break;
                case PlainStep::Kind::Void:
                    sink_.void_element(step.tag.name, std::span(step.tag.attrs), nullptr);
                    break;
                case PlainStep::Kind::Close:
                    sink_.pop();
                    --open;
                    break;
                case PlainStep::Kind::Text: sink_.text(step.text); break;
            }
        }
        for (; open > 0; --open) sink_.pop();
        return true;
    }

    // Text the parser keeps as it is, then one opening tag and blanks: the text and an empty
    // element holding the blanks, as the parser reads them. False when the parser would make
    // something else of it (or link passes look at the element).
    bool add_text_and_empty_element(std::string_view html) {
        const std::size_t at = base::html::verbatim_text_length(html);
        if (at == 0 || at == html.size() || html[at] != '<') return false;
        const std::string_view tag_text = base::text::trim(html.substr(at));
        if (tag_text.data() != html.data() + at || !starts_with_open_tag(tag_text)) return false;
        auto tag = parse_open_tag(tag_text);
        if (!tag || tag->self_closing || tag->name == "a" || is_void_element(tag->name)) return false;
        return add_empty_element(html, tag_text, *tag);
    }

    // A lone opening tag beyond the bound, as the parser reads it alone: an empty element
    // holding the blanks after the tag, after the blanks (or text the parser keeps as it is)
    // before it. False when the parser would make something else of it.
    bool add_empty_element(std::string_view html, std::string_view tag_text, RawOpenTag& tag) {
        if (!parses_alone_as_empty_element(tag.name)) return false;
        const std::size_t at = static_cast<std::size_t>(tag_text.data() - html.data());
        const std::string_view before = html.substr(0, at);
        const std::string_view after = html.substr(at + tag_text.size());
        auto blanks = [](std::string_view s) {
            return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
        };
        if (!is_verbatim_text(before) || !blanks(after)) return false;
        if (!before.empty()) sink_.text(before);
        sink_.open(tag.name, std::span(tag.attrs), true, nullptr);
        if (!after.empty()) sink_.text(after);
        sink_.pop();
        ends_with_newline_ = html.back() == '\n';
        return true;
    }

    void flush_block_html() {
        if (block_html_.empty()) return;
        if (!add_plain_elements(block_html_)) sink_.graft(block_html_);
        block_html_.clear();
    }

    void raw_html(std::string_view html) {
        if constexpr (Sink::copies_raw_html) {
            if (html.empty()) return;
            sink_.raw(html);
            ends_with_newline_ = html.back() == '\n';
        } else {
            ingest_raw_html(html);
        }
    }

    // Raw HTML that is not a lone tag (`trimmed` without its white space).
    void graft_raw_html(std::string_view html, std::string_view trimmed) {
        if (html.empty()) return;
        const std::size_t verbatim = base::html::verbatim_text_length(html);
        if (verbatim == html.size()) {
            sink_.text(html);
        } else if (html[verbatim] != '<' || !trimmed.ends_with('>') || !add_plain_elements(html)) {
            sink_.graft(html);
        }
        ends_with_newline_ = html.back() == '\n';
    }

    std::optional<md_parser::Range> html_block_range_;
    std::string block_html_;           // self-contained lines of the HTML block, not yet parsed
    std::string url_;                  // the escaped destination of the link or image being written
    writer::FencedCodeValues fenced_;  // of the fenced code block being written
    std::vector<md_parser::Alignment> column_alignments_;
    const DomWriterOptions& options_;
    writer::EventStream stream_;
    Sink& sink_;
    writer::FootnoteNumbers footnotes_;
    writer::DeferredFootnotes deferred_;
    AttrList attrs_;
    std::size_t cell_index_ = 0;
    bool ends_with_newline_ = true;
    bool in_front_matter_ = false;
    bool in_html_block_ = false;
    bool in_table_body_ = false;
};

}  // namespace vantle_markdown::dom_writer
