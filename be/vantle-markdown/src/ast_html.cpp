#include "ast_html.hpp"

#include <algorithm>
#include <array>
#include "base/text/white_space.hpp"

#include "md_ast/prune.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_markdown/parser_options.hpp"
#include "writer_common.hpp"

namespace vantle_markdown::ast_html {
namespace {

using md_ast::ast::ContainerKind;
using md_ast::ast::LeafKind;
using md_ast::ast::MdAst;
using md_ast::ast::NodeId;
using md_parser::CowStr;
using md_parser::Event;
using md_parser::EventKind;

// By start, then end.
// An object, not a function, so that the sorts and searches given it make no call to compare.
constexpr auto range_less = [](Range a, Range b) { return a.start != b.start ? a.start < b.start : a.end < b.end; };

// Sorted stably. Lists that come sorted, as most plans' do, are only checked; those made of a
// few sorted runs (one for each kind of host, say) are merged run by run.
template <class T, class Less>
void sort_unless_sorted(std::vector<T>& list, Less less) {
    constexpr int few_runs = 4;
    auto sorted_end = std::is_sorted_until(list.begin(), list.end(), less);
    for (int runs = 1; sorted_end != list.end(); ++runs) {
        if (runs == few_runs) {
            std::stable_sort(list.begin(), list.end(), less);
            return;
        }
        const auto run_end = std::is_sorted_until(sorted_end, list.end(), less);
        std::inplace_merge(list.begin(), sorted_end, run_end, less);
        sorted_end = run_end;
    }
}

std::vector<Range> merged(std::vector<Range> ranges) {
    sort_unless_sorted(ranges, range_less);
    std::vector<Range> out;
    out.reserve(ranges.size());
    for (Range r : ranges) {
        if (!out.empty() && r.start <= out.back().end) {
            out.back().end = std::max(out.back().end, r.end);
        } else {
            out.push_back(r);
        }
    }
    return out;
}

// Names that cannot break out of a tag when serialised.
constexpr std::array<bool, 256> plain_name_chars = [] {
    std::array<bool, 256> plain{};
    for (int c = 0; c < 256; ++c) {
        plain[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                             (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
    }
    return plain;
}();

}  // namespace

bool is_plain_attr_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](char c) { return plain_name_chars[static_cast<unsigned char>(c)]; });
}

namespace {

// The span start tag of an inline section appended to `out`; values are escaped, odd names
// left out. Whether the raw tag reader reads the tag into the names and values written, and the
// text writer writes those as they are: it does for `<span name="value" …>` with names of
// lowercase letters, digits and "-" (from a letter) in order without repeats, and values of
// printable ASCII without "&", "<", ">", quotes or apostrophes, which escaping leaves as they are.
bool write_span_open_tag(const md_ast::ext_attrs::ExtAttrs& ext, std::string& out) {
    auto name_char = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
    auto value_char = [](char c) {
        return c >= ' ' && c <= '~' && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    };
    const HtmlAttrs attrs(ext);
    out += "<span";
    bool as_written = true;
    std::string_view last_name;
    if (attrs.entries().size() > 1) {
        for (const auto& [name, value] : attrs.entries()) {
            if (!(attrs.all_plain() || is_plain_attr_name(name)) || name == "data-extra") continue;
            out += ' ';
            out += name;
            out += "=\"";
            as_written = as_written && name[0] >= 'a' && name[0] <= 'z' && name > last_name &&
                         std::all_of(name.begin(), name.end(), name_char) &&
                         std::all_of(value.begin(), value.end(), value_char);
            if (as_written) {
                out += value;
            } else {
                writer::escape_attr(out, value);
            }
            out += '"';
            last_name = name;
        }
    }
    out += '>';
    return as_written;
}

// The start tags of a plan's sections, written one after the other as the sections are
// planned: the plan keeps them in one block of its own, not one string each.
class SectionTags {
public:
    SectionTags() = default;
    // Room for `sections` tags of a class and a tag or so each.
    explicit SectionTags(std::size_t sections) {
        text_.reserve(sections * 48);
        places_.reserve(sections);
    }
    // The section of `ext`, its tag written after the others and given to it by `give`.
    ExtSpanPlan plan(const md_ast::ext_attrs::ExtAttrs& ext, Range node_range, Range text_range) {
        const std::size_t start = text_.size();
        const bool as_written = write_span_open_tag(ext, text_);
        places_.push_back({start, text_.size()});
        return {{}, node_range, text_range, as_written};
    }
    // The tags into the plan, each given to its section; the sections are in the order planned.
    void give(AstHtmlPrep& prep) const {
        prep.section_tags = std::make_unique_for_overwrite<char[]>(text_.size());
        std::copy(text_.begin(), text_.end(), prep.section_tags.get());
        for (std::size_t i = 0; i < places_.size(); ++i) {
            const Range r = places_[i];
            prep.span_plans[i].open_tag = std::string_view(prep.section_tags.get() + r.start, r.end - r.start);
        }
    }

private:
    std::string text_;
    std::vector<Range> places_;
};

Range text_range_of(const MdAst& ast, NodeId span, const md_ast::ext_attrs::ExtAttrs& ext) {
    for (NodeId c = ast.tree.first_child(span); c != md_ast::ast::kNoNode; c = ast.tree.next_sibling(c)) {
        if (ast.tree[c].is(LeafKind::Text)) return ast.tree[c].range();
    }
    return Range{ext.group_range.end, ext.group_range.end};
}

Event text_event(std::string_view text, Range range) {
    Event e;
    e.kind = EventKind::Text;
    e.range = range;
    e.text = CowStr(text);
    return e;
}

// `html` lives as long as the plan.
Event html_event(std::string_view html, Range range) {
    Event e;
    e.kind = EventKind::InlineHtml;
    e.range = range;
    e.text = CowStr(html);
    return e;
}

std::string_view slice(std::string_view text, std::size_t a, std::size_t b) {
    if (a > b || b > text.size()) return {};
    return text.substr(a, b - a);
}

// Ranges sorted by start, searched through the window of starts that can reach a position.
class SortedRanges {
public:
    // `longest`: the greatest length among the ranges.
    SortedRanges(const std::vector<Range>& ranges, std::size_t longest, ForwardSearch& search)
        : ranges_(ranges), longest_(longest), search_(search) {}
    // Calls f for every range overlapping [s, e), in order.
    template <class F>
    void overlapping(std::size_t s, std::size_t e, F&& f) const {
        const std::size_t from = s > longest_ ? s - longest_ : 0;
        auto it = ranges_.begin() + static_cast<std::ptrdiff_t>(search_.first_not_below(
                                        ranges_, from, [](Range r, std::size_t v) { return r.start < v; }));
        for (; it != ranges_.end() && it->start < e; ++it) {
            if (s < it->end) f(*it);
        }
    }
    bool overlaps(std::size_t s, std::size_t e) const {
        bool found = false;
        overlapping(s, e, [&](Range) { found = true; });
        return found;
    }
    bool covers(std::size_t a, std::size_t b) const {
        bool found = false;
        overlapping(a, std::max(b, a + 1), [&](Range r) { found = found || (r.start <= a && b <= r.end); });
        return found;
    }

private:
    const std::vector<Range>& ranges_;
    std::size_t longest_ = 0;
    ForwardSearch& search_;
};

// A text event under inline sections split into text and span tags, each handed to `emit`;
// other events, and texts under no section, are handed to `whole` unchanged.
template <class Whole, class Emit>
void apply_span_plans(Event&& e, std::string_view text, const std::vector<ExtSpanPlan>& plans, std::size_t longest,
                      ForwardSearch& search, Whole&& whole, Emit&& emit) {
    if (e.kind != EventKind::Text) {
        whole(std::move(e));
        return;
    }
    const std::size_t s = e.range.start;
    const std::size_t end = e.range.end;
    std::size_t c = s;
    bool any = false;
    const std::size_t from = s > longest ? s - longest : 0;
    auto first =
        plans.begin() + static_cast<std::ptrdiff_t>(search.first_not_below(
                            plans, from, [](const ExtSpanPlan& p, std::size_t v) { return p.node_range.start < v; }));
    for (auto it = first; it != plans.end() && it->node_range.start < end; ++it) {
        const ExtSpanPlan& plan = *it;
        if (!(s < plan.node_range.end)) continue;
        any = true;
        if (c < plan.node_range.start) {
            emit(text_event(slice(text, c, plan.node_range.start), {c, plan.node_range.start}));
        }
        emit(html_event(plan.open_tag, {plan.node_range.start, plan.text_range.start}));
        if (plan.text_range.start < plan.text_range.end) {
            emit(text_event(slice(text, plan.text_range.start, plan.text_range.end), plan.text_range));
        }
        emit(html_event("</span>", {plan.text_range.end, plan.node_range.end}));
        c = plan.node_range.end;
    }
    if (!any) {
        whole(std::move(e));
    } else if (c < end) {
        emit(text_event(slice(text, c, end), {c, end}));
    }
}

// The events of a rewrite appended to a list.
struct EventList final : EventSink {
    std::vector<Event> events;
    void put(Event&& e) override { events.push_back(std::move(e)); }
};

// Group text cut out of text events; breaks inside cut ranges dropped. `scratch` holds the
// cutting points and pieces, kept by the caller for the next event.
class CutFilter {
public:
    CutFilter(std::string_view text, const std::vector<Range>& cuts, std::size_t longest, ForwardSearch& search,
              CutScratch& scratch)
        : text_(text), cuts_(cuts, longest, search), scratch_(scratch) {}

    // Whether a cut overlaps [from, to).
    bool meets(std::size_t from, std::size_t to) const { return cuts_.overlaps(from, to); }

    void push(Event&& e, EventSink& out) const {
        const std::size_t s = e.range.start;
        const std::size_t end = e.range.end;
        if (e.kind == EventKind::Text) {
            Range only;
            std::size_t overlaps = 0;
            cuts_.overlapping(s, end, [&](Range r) {
                only = r;
                ++overlaps;
            });
            if (overlaps == 0) {
                out.put(std::move(e));
                return;
            }
            // One cut over some of the text: what lies before and after it stays.
            const std::size_t cut_start = std::max(only.start, s);
            const std::size_t cut_end = std::min(only.end, end);
            if (overlaps == 1 && s < end && cut_start < cut_end) {
                if (s < cut_start) out.put(text_event(slice(text_, s, cut_start), {s, cut_start}));
                if (cut_end < end) out.put(text_event(slice(text_, cut_end, end), {cut_end, end}));
                return;
            }
            std::vector<std::size_t>& points = scratch_.points;
            points.assign({s, end});
            cuts_.overlapping(s, end, [&](Range r) {
                points.push_back(std::max(r.start, s));
                points.push_back(std::min(r.end, end));
            });
            if (points.size() == 2) {
                out.put(std::move(e));
                return;
            }
            std::sort(points.begin(), points.end());
            points.erase(std::unique(points.begin(), points.end()), points.end());
            std::vector<Range>& pieces = scratch_.pieces;
            pieces.clear();
            for (std::size_t k = 0; k + 1 < points.size(); ++k) {
                if (points[k] < points[k + 1] && !cuts_.covers(points[k], points[k + 1])) {
                    pieces.push_back({points[k], points[k + 1]});
                }
            }
            if (pieces.size() == 1 && pieces[0] == e.range) {
                out.put(std::move(e));
                return;
            }
            for (Range p : pieces) out.put(text_event(slice(text_, p.start, p.end), p));
        } else if ((e.kind == EventKind::SoftBreak || e.kind == EventKind::HardBreak) && s < end &&
                   cuts_.covers(s, end)) {
            return;
        } else {
            out.put(std::move(e));
        }
    }

private:
    std::string_view text_;
    SortedRanges cuts_;
    CutScratch& scratch_;
};

// An object, as `range_less` is.
constexpr auto group_less = [](const HostGroup& a, const HostGroup& b) {
    return a.start != b.start ? a.start < b.start : a.kind < b.kind;
};

// Which elements a group can land on: blocks, links and images.
enum class HostSide { None, Block, Inline };

HostSide host_side(ContainerKind kind) {
    switch (kind) {
        case ContainerKind::Paragraph:
        case ContainerKind::Heading:
        case ContainerKind::BlockQuote:
        case ContainerKind::CodeBlock:
        case ContainerKind::List:
        case ContainerKind::Table: return HostSide::Block;
        case ContainerKind::Link:
        case ContainerKind::Image: return HostSide::Inline;
        default: return HostSide::None;
    }
}

// The node as a host with a group or in a private zone: block hosts to `blocks`, inline hosts to
// `inlines`.
void add_host(const md_ast::ast::AstNode& node, NodeId id, const std::set<NodeId>* zone_ids,
              std::vector<HostGroup>& blocks, std::vector<HostGroup>& inlines) {
    const auto* c = node.container();
    if (c == nullptr) return;
    const md_ast::ext_attrs::ExtAttrs* ext = node.ext();
    const auto kind = static_cast<md_parser::TagKind>(c->kind);
    switch (host_side(c->kind)) {
        case HostSide::Block: {
            const bool zone = zone_ids != nullptr && zone_ids->contains(id);
            if (ext != nullptr || zone) blocks.push_back({node.range().start, kind, ext, zone});
            break;
        }
        case HostSide::Inline:
            if (ext != nullptr) inlines.push_back({node.range().start, kind, ext, false});
            break;
        case HostSide::None: break;
    }
}

// The plan's lists sorted and cleared of repeats; `inline_hosts` go after the block hosts.
void finish_plan(AstHtmlPrep& prep, std::vector<HostGroup> inline_hosts);

}  // namespace

bool has_token(std::string_view value, std::string_view token) {
    for (auto word : base::text::split_white_space(value)) {
        if (word == token) return true;
    }
    return false;
}

bool has_tags(const TagList& tags) {
    return tags && std::any_of(tags->begin(), tags->end(), [](const std::string& t) { return !t.empty(); });
}

void HtmlAttrs::build(const md_ast::ext_attrs::ExtAttrs& ext) {
    // Room for the attributes, class, data-tags and data-extra.
    const std::size_t room = ext.attrs.size() + 3;
    Entry* list = inline_list();
    if (room > inline_entries) {
        spilled_.resize(room);
        list = spilled_.data();
    }
    std::size_t count = 0;
    all_plain_ =
        std::all_of(ext.attrs.begin(), ext.attrs.end(), [](const auto& a) { return is_plain_attr_name(a.first); });
    // The class and tag lists go in by name among the attributes, which come sorted, so the
    // entries need no sort; an attribute of the same name wins over its list.
    struct Listed {
        std::string_view name;
        std::optional<std::string_view> words;  // joined; none for an empty list
    };
    const std::array<Listed, 2> lists{{{"class", listed(ext.classes)}, {"data-tags", listed(ext.tags)}}};
    std::size_t next_listed = 0;
    // The lists named before `name` (all that are left when it is none), unless it is their own.
    auto add_listed = [&](std::optional<std::string_view> name) {
        for (; next_listed < lists.size() && (!name || lists[next_listed].name <= *name); ++next_listed) {
            const Listed& l = lists[next_listed];
            if (!l.words || l.name == name) continue;
            list[count++] = {l.name, *l.words};
        }
    };
    for (const auto& [name, value] : ext.attrs) {
        add_listed(name);
        list[count++] = {name, value};
    }
    add_listed(std::nullopt);
    entries_ = {list, count};
    if (count == 0) return;
    std::size_t extra_size = count - 1;
    for (const Entry& e : entries_) extra_size += e.first.size();
    extra_.reserve(extra_size);
    for (const Entry& e : entries_) {
        if (!extra_.empty()) extra_ += ',';
        extra_ += e.first;
    }
    const Entry extra{"data-extra", extra_};
    auto by_name = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    Entry* at = std::lower_bound(list, list + count, extra, by_name);
    if (at != list + count && at->first == extra.first) {
        at->second = extra_;
    } else {
        std::move_backward(at, list + count, list + count + 1);
        *at = extra;
        entries_ = {list, count + 1};
    }
}

std::map<std::string, std::string> ext_attrs_to_html_map(const md_ast::ext_attrs::ExtAttrs& ext) {
    std::map<std::string, std::string> map;
    const HtmlAttrs attrs(ext);
    for (const auto& [name, value] : attrs.entries()) map.emplace(name, value);
    return map;
}

AstHtmlPrep prepare_ast_html(std::string_view text, const TagList& exclude_tags, const TagList& marking_tags) {
    return prepare_ast_html_from_ast(MdAst::new_with_options(text, note_extension_options()), exclude_tags,
                                     marking_tags);
}

AstHtmlPrep prepare_ast_html_from_ast(MdAst ast, const TagList& exclude_tags, const TagList& marking_tags) {
    AstHtmlPrep prep{std::move(ast), {}, {}, {}, std::nullopt, {}, {}, {}};
    MdAst& tree = *prep.ast;
    const bool parsed_here = !tree.ext_parsed;
    tree.parse_vantle_ext();
    // The nodes given a group by the pass just made, when nothing removes nodes after it.
    std::optional<std::vector<NodeId>> grouped = std::exchange(tree.grouped_nodes, std::nullopt);
    if (!parsed_here || has_tags(exclude_tags)) grouped.reset();
    prep.pruned_ranges = tree.hidden_ranges;
    if (exclude_tags) {
        if (has_tags(exclude_tags)) {
            // One search of the tree serves both the ranges and the pruning.
            md_ast::prune::TagHits hits = md_ast::prune::collect_tag_hits(tree, *exclude_tags);
            auto excluded = md_ast::prune::tag_exclude_ranges(tree, hits);
            prep.pruned_ranges.insert(prep.pruned_ranges.end(), excluded.begin(), excluded.end());
            md_ast::prune::prune_hits_in_place(tree, std::move(hits));
        }
    } else if (has_tags(marking_tags)) {
        prep.private_zone_hits = md_ast::prune::collect_tag_hits(tree, *marking_tags).node_ids;
    }

    const std::set<NodeId>* zone_ids =
        prep.private_zone_hits && !prep.private_zone_hits->empty() ? &*prep.private_zone_hits : nullptr;
    // Block hosts first, then inline hosts, each in tree order, before the stable sort.
    std::vector<HostGroup> inline_hosts;
    SectionTags tags;
    auto plan_node = [&](NodeId id) {
        const auto& node = tree.tree[id];
        const auto* ext = node.ext();
        if (id != tree.tree.root()) add_host(node, id, zone_ids, prep.host_groups, inline_hosts);
        if (ext == nullptr || node.is_marker()) return;
        if (node.is(ContainerKind::ExtSpan)) {
            prep.span_plans.push_back(tags.plan(*ext, node.range(), text_range_of(tree, id, *ext)));
        } else {
            prep.cut_ranges.push_back(ext->consumed_range.start < ext->consumed_range.end ? ext->consumed_range
                                                                                          : ext->group_range);
        }
    };
    if (grouped && zone_ids == nullptr) {
        // Only nodes with a group make plans. They come in the pass's order, not the tree's: the
        // sorts below give every list its order, as no two hosts share a kind and a start and no
        // two sections a start.
        for (NodeId id : *grouped) plan_node(id);
    } else {
        tree.tree.traverse(tree.tree.root(), [&](NodeId id, bool opening) {
            if (opening) plan_node(id);
        });
    }
    tags.give(prep);
    finish_plan(prep, std::move(inline_hosts));
    return prep;
}

AstHtmlPrep prepare_ast_html_from_groups(md_ast::event_groups::EventGroups groups) {
    AstHtmlPrep prep{std::nullopt, {}, {}, {}, std::nullopt, {}, {}, {}};
    prep.pruned_ranges = std::move(groups.hidden_ranges);
    prep.groups = std::move(groups.groups);
    const auto sections = static_cast<std::size_t>(std::count_if(
        prep.groups.begin(), prep.groups.end(), [](const auto& g) { return g.host == ContainerKind::ExtSpan; }));
    SectionTags tags(sections);
    prep.span_plans.reserve(sections);
    prep.cut_ranges.reserve(prep.groups.size() - sections);
    prep.host_groups.reserve(prep.groups.size() - sections);
    for (const md_ast::event_groups::HostedGroup& g : prep.groups) {
        const md_ast::ext_attrs::ExtAttrs& ext = g.ext;
        if (g.host == ContainerKind::ExtSpan) {
            prep.span_plans.push_back(tags.plan(ext, g.host_range, g.text_range));
            continue;
        }
        prep.cut_ranges.push_back(ext.consumed_range.start < ext.consumed_range.end ? ext.consumed_range
                                                                                    : ext.group_range);
        // Block and inline hosts go in one list: the sort below gives it its order, as no two
        // hosts share a kind and a start.
        if (host_side(g.host) != HostSide::None)
            prep.host_groups.push_back({g.host_range.start, static_cast<md_parser::TagKind>(g.host), &ext, false});
    }
    tags.give(prep);
    finish_plan(prep, {});
    return prep;
}

namespace {

// The cuts, sorted, without repeats and without the sections' own ranges (`sections`, sorted),
// which are no cuts: both lists are walked once, side by side.
void drop_sections_and_repeats(std::vector<Range>& cuts, const std::vector<Range>& sections) {
    std::size_t kept = 0;
    std::size_t section = 0;
    for (const Range r : cuts) {
        while (section < sections.size() && range_less(sections[section], r)) ++section;
        const bool is_section = section < sections.size() && sections[section] == r;
        if (!is_section && (kept == 0 || cuts[kept - 1] != r)) cuts[kept++] = r;
    }
    cuts.resize(kept);
}

void finish_plan(AstHtmlPrep& prep, std::vector<HostGroup> inline_hosts) {
    std::vector<Range> section_ranges;
    section_ranges.reserve(prep.span_plans.size());
    for (const ExtSpanPlan& p : prep.span_plans) section_ranges.push_back(p.node_range);
    sort_unless_sorted(section_ranges, range_less);
    prep.pruned_ranges = merged(std::move(prep.pruned_ranges));
    sort_unless_sorted(prep.cut_ranges, range_less);
    drop_sections_and_repeats(prep.cut_ranges, section_ranges);
    sort_unless_sorted(prep.span_plans, [](const ExtSpanPlan& a, const ExtSpanPlan& b) {
        return a.node_range.start < b.node_range.start;
    });
    prep.host_groups.insert(prep.host_groups.end(), inline_hosts.begin(), inline_hosts.end());
    sort_unless_sorted(prep.host_groups, group_less);
}

}  // namespace

EventRewriter::EventRewriter(std::string_view text, const AstHtmlPrep& prep)
    : text_(text), prep_(prep), none_pruned_(prep.pruned_ranges.empty()) {
    for (Range r : prep.pruned_ranges) {
        pruned_reach_.push_back(std::max(r.end, pruned_reach_.empty() ? 0 : pruned_reach_.back()));
    }
    for (const auto& p : prep.span_plans) {
        longest_plan_ = std::max(longest_plan_, p.node_range.end - std::min(p.node_range.start, p.node_range.end));
    }
    for (Range r : prep.cut_ranges) longest_cut_ = std::max(longest_cut_, r.end - std::min(r.start, r.end));

    planned_.reserve(prep.pruned_ranges.size() + prep.span_plans.size() + prep.cut_ranges.size());
    auto plan = [&](Range r) { planned_.push_back({std::min(r.start, r.end), r.end}); };
    for (Range r : prep.pruned_ranges) plan(r);
    for (const auto& p : prep.span_plans) plan(p.node_range);
    for (Range r : prep.cut_ranges) plan(r);
    // Most often three sorted runs, which the sort merges.
    planned_ = merged(std::move(planned_));
}

bool EventRewriter::far_from_plans(Range r) const {
    // The merged ranges are disjoint, so their ends grow with their starts: the first one ending
    // at or after the event's start is the only one that may touch it.
    const std::size_t low = std::min(r.start, r.end);
    const std::size_t at =
        planned_search_.first_not_below(planned_, low, [](const Range& x, std::size_t s) { return x.end < s; });
    gap_from_ = at > 0 ? planned_[at - 1].end + 1 : 0;
    gap_to_ = at < planned_.size() ? planned_[at].start : SIZE_MAX;
    return at == planned_.size() || planned_[at].start > std::max(r.start, r.end);
}

bool EventRewriter::pruned(Range r) const {
    const auto& ranges = prep_.pruned_ranges;
    // The ranges starting at or before r.start.
    const std::size_t past =
        pruned_search_.first_not_below(ranges, r.start, [](const Range& x, std::size_t s) { return x.start <= s; });
    if (past == 0) return false;
    return pruned_reach_[past - 1] >= r.end;
}

bool EventRewriter::passes_near(const Event& e) const {
    // A text far from every pruned range, section and cut is given back as it is; others may be split.
    if (e.kind == EventKind::Text) return far_from_plans(e.range);
    // A line break is dropped only inside a cut, and pruned only inside a pruned range: far from
    // both it stays.
    if (!prep_.cut_ranges.empty() && (e.kind == EventKind::SoftBreak || e.kind == EventKind::HardBreak))
        return far_from_plans(e.range);
    return prep_.pruned_ranges.empty() || !pruned(e.range);
}

void EventRewriter::push(Event&& e, EventSink& out) const {
    if (far_from_plans(e.range)) {
        out.put(std::move(e));
        return;
    }
    push_near(std::move(e), out);
}

// Right for any event: one far from every plan goes through the steps below unchanged, only
// at a greater cost.
void EventRewriter::push_near(Event&& e, EventSink& out) const {
    if (!prep_.pruned_ranges.empty() && pruned(e.range)) return;
    if (prep_.span_plans.empty() && prep_.cut_ranges.empty()) {
        out.put(std::move(e));
        return;
    }
    const CutFilter cuts(text_, prep_.cut_ranges, longest_cut_, cut_search_, cut_scratch_);
    auto whole = [&](Event&& event) {
        if (prep_.cut_ranges.empty()) {
            out.put(std::move(event));
        } else {
            cuts.push(std::move(event), out);
        }
    };
    if (prep_.span_plans.empty()) return whole(std::move(e));
    // The texts and tags a text under sections is split into lie within the text and the
    // sections it meets, all within the longest section's length of it: when no cut comes that
    // near, the cuts meet none of them.
    const Range r = e.range;
    std::optional<bool> cut_near;  // asked at the first of them that may meet a cut
    auto emit = [&](Event&& piece) {
        // Only texts and line breaks meet the cuts: a section's tags go straight on.
        if (piece.kind != EventKind::InlineHtml) {
            if (!cut_near) {
                cut_near = !prep_.cut_ranges.empty() &&
                           cuts.meets(r.start > longest_plan_ ? r.start - longest_plan_ : 0, r.end + longest_plan_);
            }
            if (*cut_near) return cuts.push(std::move(piece), out);
        }
        out.put(std::move(piece));
    };
    apply_span_plans(std::move(e), text_, prep_.span_plans, longest_plan_, plan_search_, whole, emit);
}

std::vector<Event> rewrite_events_for_ast_html(std::vector<Event> events, std::string_view text,
                                               const AstHtmlPrep& prep) {
    if (prep.pruned_ranges.empty() && prep.span_plans.empty() && prep.cut_ranges.empty()) return events;
    const EventRewriter rewriter(text, prep);
    EventList out;
    out.events.reserve(events.size() + prep.span_plans.size() * 4);
    for (Event& e : events) rewriter.push(std::move(e), out);
    return std::move(out.events);
}

std::vector<AttrHost> collect_ast_attr_hosts(const AstHtmlPrep& prep, bool inline_hosts) {
    std::vector<AttrHost> hosts;
    const auto& tree = prep.ast->tree;
    for (NodeId id : tree.descendants(tree.root())) {
        if (id == tree.root()) continue;
        const auto* c = tree[id].container();
        if (c == nullptr) continue;
        if (host_side(c->kind) == (inline_hosts ? HostSide::Inline : HostSide::Block)) {
            hosts.push_back({id, tree[id].ext()});
        }
    }
    return hosts;
}

namespace {

void apply_to_host_elements(const AstHtmlPrep& prep, base::html::Dom& dom, const std::vector<AttrHost>& hosts,
                            const dom_writer::HostElements& elements, const std::set<NodeId>* zone_ids,
                            std::optional<std::string_view> zone_class) {
    const bool zones = zone_ids && zone_class && !zone_ids->empty();
    for (const AttrHost& host : hosts) {
        const bool zone = zones && zone_ids->contains(host.node);
        if (host.ext == nullptr && !zone) continue;
        const auto& node = prep.ast->tree[host.node];
        const auto element = elements.find(static_cast<md_parser::TagKind>(node.container()->kind), node.range().start);
        if (element == base::html::no_node) continue;
        std::optional<HtmlAttrs> group;
        if (host.ext != nullptr) group.emplace(*host.ext);
        std::string joined_class;
        apply_group(
            group ? &*group : nullptr, zone, zone ? *zone_class : std::string_view(), joined_class,
            [&] { return dom.attr(element, "class"); },
            [&](std::string_view name, std::string_view value) { set_attr(dom, element, name, std::string(value)); });
    }
}

}  // namespace

const ExtSpanPlan* HostGroups::section_written_as_read(const md_parser::Event& e) const {
    if (sections_ == nullptr) return nullptr;
    const std::vector<ExtSpanPlan>& sections = *sections_;
    const std::string_view text = e.text.view();
    const std::size_t start = e.range.start;
    std::size_t at = section_search_.first_not_below(
        sections, start, [](const ExtSpanPlan& p, std::size_t s) { return p.node_range.start < s; });
    for (; at < sections.size() && sections[at].node_range.start == start; ++at) {
        const ExtSpanPlan& section = sections[at];
        // The event's text is the plan's own tag, not a copy of its bytes.
        if (section.open_tag.data() == text.data() && section.open_tag.size() == text.size())
            return section.reads_as_written ? &section : nullptr;
    }
    return nullptr;
}

const HostGroups::Group* HostGroups::find_searched(md_parser::TagKind kind, std::size_t start) const {
    const std::vector<Group>& groups = *groups_;
    const Group probe{start, kind, nullptr, false};
    const std::size_t at = search_.first_not_below(groups, probe, group_less);
    const bool found = at < groups.size() && groups[at].start == start && groups[at].kind == kind;
    // The gap before the host searched up to, or after the hosts of the start found, where the
    // next elements start.
    std::size_t next = at;
    if (found) {
        while (next < groups.size() && groups[next].start == start) ++next;
    }
    gap_from_ = next > 0 ? groups[next - 1].start + 1 : 0;
    gap_to_ = next < groups.size() ? groups[next].start : SIZE_MAX;
    return found ? &groups[at] : nullptr;
}

void apply_host_group(std::vector<base::html::Attribute>& attrs, const HostGroups::Group& group,
                      std::string_view zone_class) {
    // As the DOM keeps an element's list: found by bisection in attribute order, where a name
    // without namespace comes after the names before it and before every namespaced one.
    auto find = [&](std::string_view name) {
        auto it =
            std::lower_bound(attrs.begin(), attrs.end(), name, [](const base::html::Attribute& a, std::string_view n) {
                return a.ns == base::html::AttrNamespace::None && a.name < n;
            });
        return std::pair{it, it != attrs.end() && it->ns == base::html::AttrNamespace::None && it->name == name};
    };
    const bool fresh = attrs.empty() && !group.zone;
    std::optional<HtmlAttrs> html;
    if (group.ext != nullptr) html.emplace(*group.ext);
    std::string joined_class;
    apply_group(
        html ? &*html : nullptr, group.zone, zone_class, joined_class,
        [&]() -> std::optional<std::string_view> {
            auto [it, found] = find("class");
            if (found) return it->value;
            return std::nullopt;
        },
        [&](std::string_view name, std::string_view value) {
            // A group's names come sorted: on an element without attributes each goes last.
            if (fresh) {
                attrs.push_back({base::html::AttrNamespace::None, std::string(name), std::string(value)});
                return;
            }
            auto [it, found] = find(name);
            if (found) {
                it->value.assign(value);
                return;
            }
            // Most names go after every name already there.
            base::html::Attribute added{base::html::AttrNamespace::None, std::string(name), std::string(value)};
            if (it == attrs.end()) {
                attrs.push_back(std::move(added));
            } else {
                attrs.insert(it, std::move(added));
            }
        });
}

void apply_ext_attrs_to_dom(const AstHtmlPrep& prep, base::html::Dom& dom, const dom_writer::HostElements& elements,
                            const std::set<NodeId>* zone_ids, std::optional<std::string_view> zone_class) {
    apply_to_host_elements(prep, dom, collect_ast_attr_hosts(prep, false), elements, zone_ids, zone_class);
    apply_to_host_elements(prep, dom, collect_ast_attr_hosts(prep, true), elements, nullptr, std::nullopt);
}

void collect_ext_meta(const AstHtmlPrep& prep, MdMeta& meta) {
    const auto& tree = prep.ast->tree;
    for (NodeId id : tree.descendants(tree.root())) {
        const auto* ext = tree[id].ext();
        if (ext == nullptr) continue;
        for (const std::string_view tag : ext->tags) meta.tags.emplace(tag);
        for (const std::string_view cls : ext->classes) {
            // Appended, not joined with "+", which g++ 12 at -O3 takes for overlapping copies.
            std::string name(1, '.');
            name += cls;
            meta.attrs.insert({std::move(name), std::nullopt});
        }
        for (const auto& [name, value] : ext->attrs) meta.attrs.insert({name, value});
    }
}

}  // namespace vantle_markdown::ast_html
