#pragma once
// Attribute groups in the HTML pass: a plan made from the syntax tree, the parser events
// rewritten by it before the DOM is built, and the groups written onto the DOM afterwards.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/html/dom.hpp"
#include "forward_search.hpp"
#include "md_ast/ast.hpp"
#include "md_ast/event_groups.hpp"
#include "md_parser/event.hpp"
#include "vantle_markdown/dom_writer.hpp"
#include "vantle_markdown/records.hpp"

namespace vantle_markdown::ast_html {

using md_parser::Range;

// One inline section: its span start tag and its ranges.
struct ExtSpanPlan {
    std::string_view open_tag;  // in the plan's `section_tags`
    Range node_range;           // the whole section
    Range text_range;           // its visible text
    // The tag reads back as raw HTML into what it is (lowercase names in order, values that
    // need no escaping), so that a writer may copy it as the element's start tag.
    bool reads_as_written = false;
};

// A host (paragraph, heading, quote, code block, list, table, link or image) with a group or
// inside a private zone, by its kind and source start.
struct HostGroup {
    std::size_t start;
    md_parser::TagKind kind;
    const md_ast::ext_attrs::ExtAttrs* ext;  // none without a group
    bool zone;                               // inside a private zone
};

struct AstHtmlPrep {
    std::optional<md_ast::ast::MdAst> ast;  // none when the groups were read from the events alone
    std::vector<Range> pruned_ranges;       // sorted, merged
    std::vector<Range> cut_ranges;          // sorted, without repeats
    std::vector<ExtSpanPlan> span_plans;
    std::optional<std::set<md_ast::ast::NodeId>> private_zone_hits;
    std::vector<HostGroup> host_groups;                     // by start, then kind; zones from private_zone_hits
    std::vector<md_ast::event_groups::HostedGroup> groups;  // the groups read when there is no tree
    // The sections' start tags, one after the other; the plan, which points into them, is moved
    // and never copied.
    std::unique_ptr<char[]> section_tags;
};

using TagList = std::optional<std::vector<std::string>>;
// Whether the list holds a tag that is not empty.
bool has_tags(const TagList& tags);

AstHtmlPrep prepare_ast_html(std::string_view text, const TagList& exclude_tags, const TagList& marking_tags);
AstHtmlPrep prepare_ast_html_from_ast(md_ast::ast::MdAst ast, const TagList& exclude_tags, const TagList& marking_tags);
// The plan of groups read from the events, without tags to prune or mark; it has no tree, for an
// output that needs none (not the DOM, not the note's records).
AstHtmlPrep prepare_ast_html_from_groups(md_ast::event_groups::EventGroups groups);

// The cutting points and pieces of one text event, kept from event to event.
struct CutScratch {
    std::vector<std::size_t> points;
    std::vector<Range> pieces;
};

// Where a rewrite gives its events, one at a time in order.
class EventSink {
public:
    virtual void put(md_parser::Event&& e) = 0;

protected:
    ~EventSink() = default;
};

// The plan applied to one event at a time, in document order.
class EventRewriter {
public:
    EventRewriter(std::string_view text, const AstHtmlPrep& prep);
    // The event's rewrite (none when pruned, several pieces when split) given to `out`.
    void push(md_parser::Event&& e, EventSink& out) const;
    // The same of an event `passes` has just turned down, which is most often near a plan: the
    // search of the plans that found it near is not made again.
    void push_near(md_parser::Event&& e, EventSink& out) const;
    // Whether push would give the event back unchanged and alone (never wrong when it says so;
    // a text near a plan is told no even when push would leave it as it is).
    bool passes(const md_parser::Event& e) const {
        using md_parser::EventKind;
        if (e.kind == EventKind::Text && in_last_gap(e.range)) return true;
        // Only texts and line breaks are changed, and other events only pruned.
        const bool kept_as_is = e.kind != EventKind::Text && e.kind != EventKind::SoftBreak &&
                                e.kind != EventKind::HardBreak && none_pruned_;
        return kept_as_is || passes_near(e);
    }

private:
    // `passes` of a text, a line break, or any event when ranges are pruned.
    bool passes_near(const md_parser::Event& e) const;
    bool pruned(Range r) const;
    // Whether no pruned range, section or cut touches the range: push then gives the event back
    // as it is.
    bool far_from_plans(Range r) const;
    // Whether the range lies in the gap between planned ranges that the last search of them
    // found: then it is far from them all.
    bool in_last_gap(Range r) const {
        return std::min(r.start, r.end) >= gap_from_ && std::max(r.start, r.end) < gap_to_;
    }

    std::string_view text_;
    const AstHtmlPrep& prep_;
    bool none_pruned_;  // the plan prunes no range: told at each event without a look at the plan
    // The pruned ranges, sections and cuts merged where they touch, sorted.
    std::vector<Range> planned_;
    mutable ForwardSearch planned_search_;
    mutable std::size_t gap_from_ = 1, gap_to_ = 0;  // the last gap found: none yet
    std::vector<std::size_t> pruned_reach_;          // the largest end among each prefix of pruned_ranges
    // Events come in document order: the searches of the ranges go on from the last answers.
    mutable ForwardSearch pruned_search_, plan_search_, cut_search_;
    mutable CutScratch cut_scratch_;
    std::size_t longest_plan_ = 0;
    std::size_t longest_cut_ = 0;
};

std::vector<md_parser::Event> rewrite_events_for_ast_html(std::vector<md_parser::Event> events, std::string_view text,
                                                          const AstHtmlPrep& prep);

// Each group onto the element written for its own host; the plan has its tree.
void apply_ext_attrs_to_dom(const AstHtmlPrep& prep, base::html::Dom& dom, const dom_writer::HostElements& elements,
                            const std::set<md_ast::ast::NodeId>* zone_ids, std::optional<std::string_view> zone_class);

// The tags, classes and attributes of the plan's tree into the note's records.
void collect_ext_meta(const AstHtmlPrep& prep, MdMeta& meta);

// The HTML attributes of a group by name: data-tags, class, the attributes (which win over the
// two lists), then data-extra listing every name.
class HtmlAttrs {
public:
    using Entry = std::pair<std::string_view, std::string_view>;
    explicit HtmlAttrs(const md_ast::ext_attrs::ExtAttrs& ext) {
        // Most groups hold only a class and a tag list, whose entries view the lists' texts.
        if (ext.attrs.empty()) {
            set_lists(listed(ext.classes), listed(ext.tags));
        } else {
            build(ext);
        }
    }
    HtmlAttrs(const HtmlAttrs&) = delete;
    HtmlAttrs& operator=(const HtmlAttrs&) = delete;
    // Sorted by name; the texts live as long as this and the group.
    std::span<const Entry> entries() const { return entries_; }
    // Whether every name is one that cannot break out of a tag (else each is to be checked).
    bool all_plain() const { return all_plain_; }

private:
    // The list's words joined by spaces, as an attribute lists them; none for an empty list.
    // Empty words before the first other one leave no space behind.
    static std::optional<std::string_view> listed(const md_ast::ext_attrs::WordList& words) {
        if (words.empty()) return std::nullopt;
        const std::string_view text = words.text();
        return text.substr(std::min(text.find_first_not_of(' '), text.size()));
    }
    // The entries of a group without attributes: class and data-tags from the joined lists (none
    // for an empty one), and data-extra naming those there are.
    void set_lists(std::optional<std::string_view> classes, std::optional<std::string_view> tags) {
        static constexpr std::string_view extras[] = {"", "class", "data-tags", "class,data-tags"};
        const std::size_t which = (classes ? 1 : 0) + (tags ? 2 : 0);
        if (which == 0) return;
        Entry* list = inline_list();
        std::size_t count = 0;
        if (classes) list[count++] = {"class", *classes};
        list[count++] = {"data-extra", extras[which]};
        if (tags) list[count++] = {"data-tags", *tags};
        entries_ = {list, count};
    }
    // The entries of a group with attributes.
    void build(const md_ast::ext_attrs::ExtAttrs& ext);
    // The room's bytes hold an array of entries from here on; each is written before it is read.
    Entry* inline_list() { return std::launder(reinterpret_cast<Entry*>(inline_)); }

    static constexpr std::size_t inline_entries = 8;
    std::string extra_;
    // The entries of a group with few attributes, in room of their own: each is made as it is
    // set, none before (the room is not cleared, as a group's element is written by the thousand).
    alignas(Entry) std::byte inline_[inline_entries * sizeof(Entry)];
    std::vector<Entry> spilled_;  // of one with more
    std::span<const Entry> entries_;
    bool all_plain_ = true;
};

std::map<std::string, std::string> ext_attrs_to_html_map(const md_ast::ext_attrs::ExtAttrs& ext);

struct AttrHost {
    md_ast::ast::NodeId node;
    const md_ast::ext_attrs::ExtAttrs* ext;  // none without a group
};

// The groups and private-zone marks of the tree's hosts, found by the host's kind and source
// start, for an output that applies them as it writes each element.
class HostGroups {
public:
    using Group = HostGroup;
    HostGroups() = default;
    explicit HostGroups(const AstHtmlPrep& prep) : groups_(&prep.host_groups), sections_(&prep.span_plans) {
        if (!prep.host_groups.empty()) {
            gap_from_ = 1;
            gap_to_ = 0;
        }
    }
    const Group* find(md_parser::TagKind kind, std::size_t start) const {
        return may_hold(start) ? find_searched(kind, start) : nullptr;
    }
    // Whether an element starting at `start` may be a host; when not, `find` gives null without
    // a search. Elements come in document order: most start between the hosts the last search
    // found.
    bool may_hold(std::size_t start) const { return start < gap_from_ || start >= gap_to_; }
    // The inline section whose start tag `e` is, an InlineHtml event the plan made, when the tag
    // reads back as it is written; else null.
    const ExtSpanPlan* section_written_as_read(const md_parser::Event& e) const;

private:
    const Group* find_searched(md_parser::TagKind kind, std::size_t start) const;

    const std::vector<Group>* groups_ = nullptr;
    const std::vector<ExtSpanPlan>* sections_ = nullptr;
    mutable ForwardSearch search_, section_search_;
    // The starts of no host: those strictly between the hosts around the last answer; none yet
    // before the first search, every start when there are no hosts.
    mutable std::size_t gap_from_ = 0, gap_to_ = SIZE_MAX;
};

// Whether an attribute name can be written as it is: ASCII letters, digits, "-", "_", ":", ".".
bool is_plain_attr_name(std::string_view name);
// Whether the white-space separated words of `value` hold `token`.
bool has_token(std::string_view value, std::string_view token);

// A host's group (`html`, none without one) and zone mark through `get_class()` and
// `set(name, value)` of its element. The class of a zone mark on an element with a class of its
// own is joined in `joined_class`: the texts given to `set` last as long as `html` and it.
template <class GetClass, class Set>
void apply_group(const HtmlAttrs* html, bool zone, std::string_view zone_class, std::string& joined_class,
                 GetClass&& get_class, Set&& set) {
    if (html != nullptr) {
        for (const auto& [name, value] : html->entries()) {
            if (html->all_plain() || is_plain_attr_name(name)) set(name, value);
        }
    }
    if (!zone) return;
    const std::optional<std::string_view> cls = get_class();
    if (!cls) {
        set("class", zone_class);
    } else if (!has_token(*cls, zone_class)) {
        joined_class = std::string(*cls) + " " + std::string(zone_class);
        set("class", joined_class);
    }
}

// A group and its zone class applied to an element's attributes (kept in DOM order) as
// `apply_ext_attrs_to_dom` applies them to the element.
void apply_host_group(std::vector<base::html::Attribute>& attrs, const HostGroups::Group& group,
                      std::string_view zone_class);

// Block hosts (paragraphs, headings, quotes, code blocks, lists, tables) or inline hosts
// (links, images) of the plan's tree, in tree order.
std::vector<AttrHost> collect_ast_attr_hosts(const AstHtmlPrep& prep, bool inline_hosts);

}  // namespace vantle_markdown::ast_html
