#include "vantle_markdown/ast_html.hpp"

#include <algorithm>

#include "md_ast/prune.hpp"
#include "text_util.hpp"
#include "vantle_markdown/ast_event_prune.hpp"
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

bool has_non_empty(const TagList& tags) {
    return tags && std::any_of(tags->begin(), tags->end(), [](const std::string& t) { return !t.empty(); });
}

std::vector<Range> merged(std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](Range a, Range b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    std::vector<Range> out;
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
bool is_plain_attr_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == ':' || c == '.';
    });
}

// The span start tag of an inline section; values are escaped, odd names left out.
std::string span_open_tag(const md_ast::ext_attrs::ExtAttrs& ext) {
    auto map = ext_attrs_to_html_map(ext);
    map.erase("data-extra");
    if (map.empty()) return "<span>";
    std::string tag = "<span";
    for (const auto& [name, value] : map) {
        if (!is_plain_attr_name(name)) continue;
        tag += ' ';
        tag += name;
        tag += "=\"";
        writer::escape_attr(tag, value);
        tag += '"';
    }
    tag += '>';
    return tag;
}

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

Event html_event(std::string_view html, Range range) {
    Event e;
    e.kind = EventKind::InlineHtml;
    e.range = range;
    e.text = CowStr::owned(html);
    return e;
}

std::string_view slice(std::string_view text, std::size_t a, std::size_t b) {
    if (a > b || b > text.size()) return {};
    return text.substr(a, b - a);
}

// Ranges sorted by start, searched through the window of starts that can reach a position.
class SortedRanges {
public:
    explicit SortedRanges(const std::vector<Range>& ranges) : ranges_(ranges) {
        for (Range r : ranges) longest_ = std::max(longest_, r.end - std::min(r.start, r.end));
    }
    // Calls f for every range overlapping [s, e), in order.
    template <class F>
    void overlapping(std::size_t s, std::size_t e, F&& f) const {
        const std::size_t from = s > longest_ ? s - longest_ : 0;
        auto it = std::lower_bound(ranges_.begin(), ranges_.end(), from, [](Range r, std::size_t v) { return r.start < v; });
        for (; it != ranges_.end() && it->start < e; ++it) {
            if (s < it->end) f(*it);
        }
    }
    bool covers(std::size_t a, std::size_t b) const {
        bool found = false;
        overlapping(a, std::max(b, a + 1), [&](Range r) { found = found || (r.start <= a && b <= r.end); });
        return found;
    }

private:
    const std::vector<Range>& ranges_;
    std::size_t longest_ = 0;
};

// Text events under inline sections split into text and span tags, each handed to `emit`.
template <class Emit>
void apply_span_plans(std::vector<Event>& events, std::string_view text, const std::vector<ExtSpanPlan>& plans,
                      Emit&& emit) {
    std::size_t longest = 0;
    for (const auto& p : plans) longest = std::max(longest, p.node_range.end - std::min(p.node_range.start, p.node_range.end));
    for (Event& e : events) {
        if (e.kind != EventKind::Text) {
            emit(std::move(e));
            continue;
        }
        const std::size_t s = e.range.start;
        const std::size_t end = e.range.end;
        std::size_t c = s;
        bool any = false;
        const std::size_t from = s > longest ? s - longest : 0;
        auto first = std::lower_bound(plans.begin(), plans.end(), from,
                                      [](const ExtSpanPlan& p, std::size_t v) { return p.node_range.start < v; });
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
            emit(std::move(e));
        } else if (c < end) {
            emit(text_event(slice(text, c, end), {c, end}));
        }
    }
}


// Group text cut out of text events; breaks inside cut ranges dropped.
class CutFilter {
public:
    CutFilter(std::string_view text, const std::vector<Range>& cuts) : text_(text), cuts_(cuts) {}

    void push(Event e, std::vector<Event>& out) const {
        const std::size_t s = e.range.start;
        const std::size_t end = e.range.end;
        if (e.kind == EventKind::Text) {
            std::vector<std::size_t> points{s, end};
            cuts_.overlapping(s, end, [&](Range r) {
                points.push_back(std::max(r.start, s));
                points.push_back(std::min(r.end, end));
            });
            if (points.size() == 2) {
                out.push_back(std::move(e));
                return;
            }
            std::sort(points.begin(), points.end());
            points.erase(std::unique(points.begin(), points.end()), points.end());
            std::vector<Range> pieces;
            for (std::size_t k = 0; k + 1 < points.size(); ++k) {
                if (points[k] < points[k + 1] && !cuts_.covers(points[k], points[k + 1])) {
                    pieces.push_back({points[k], points[k + 1]});
                }
            }
            if (pieces.size() == 1 && pieces[0] == e.range) {
                out.push_back(std::move(e));
                return;
            }
            for (Range p : pieces) out.push_back(text_event(slice(text_, p.start, p.end), p));
        } else if ((e.kind == EventKind::SoftBreak || e.kind == EventKind::HardBreak) && s < end &&
                   cuts_.covers(s, end)) {
            return;
        } else {
            out.push_back(std::move(e));
        }
    }

private:
    std::string_view text_;
    SortedRanges cuts_;
};

bool has_token(std::string_view value, std::string_view token) {
    for (auto word : split_white_space(value)) {
        if (word == token) return true;
    }
    return false;
}

}  // namespace

std::map<std::string, std::string> ext_attrs_to_html_map(const md_ast::ext_attrs::ExtAttrs& ext) {
    std::map<std::string, std::string> map;
    auto joined = [](const std::vector<std::string>& words, std::string_view sep) {
        std::string out;
        for (const auto& w : words) {
            if (!out.empty()) out += sep;
            out += w;
        }
        return out;
    };
    if (!ext.tags.empty()) map["data-tags"] = joined(ext.tags, " ");
    if (!ext.classes.empty()) map["class"] = joined(ext.classes, " ");
    for (const auto& [name, value] : ext.attrs) map[name] = value;
    if (!map.empty()) {
        std::string names;
        for (const auto& [name, value] : map) {
            if (!names.empty()) names += ',';
            names += name;
        }
        map["data-extra"] = std::move(names);
    }
    return map;
}

AstHtmlPrep prepare_ast_html(std::string_view text, const TagList& exclude_tags, const TagList& marking_tags) {
    return prepare_ast_html_from_ast(MdAst::new_with_options(text, note_extension_options()), exclude_tags,
                                     marking_tags);
}

AstHtmlPrep prepare_ast_html_from_ast(MdAst ast, const TagList& exclude_tags, const TagList& marking_tags) {
    AstHtmlPrep prep{std::move(ast), {}, {}, {}, std::nullopt};
    MdAst& tree = prep.ast;
    tree.parse_vantle_ext();
    prep.pruned_ranges = tree.hidden_ranges;
    if (exclude_tags) {
        if (has_non_empty(exclude_tags)) {
            auto excluded = md_ast::prune::collect_tag_exclude_ranges(tree, *exclude_tags);
            prep.pruned_ranges.insert(prep.pruned_ranges.end(), excluded.begin(), excluded.end());
            md_ast::prune::prune_in_place_by_tags(tree, *exclude_tags);
        }
    } else if (has_non_empty(marking_tags)) {
        prep.private_zone_hits = md_ast::prune::collect_tag_hits(tree, *marking_tags).node_ids;
    }

    for (NodeId id : tree.tree.descendants(tree.tree.root())) {
        const auto& node = tree.tree[id];
        const auto* ext = node.ext();
        if (ext == nullptr || node.is_marker()) continue;
        if (node.is(ContainerKind::ExtSpan)) {
            prep.span_plans.push_back({span_open_tag(*ext), node.range(), text_range_of(tree, id, *ext)});
        } else {
            prep.cut_ranges.push_back(ext->consumed_range.start < ext->consumed_range.end ? ext->consumed_range
                                                                                           : ext->group_range);
        }
    }
    std::erase_if(prep.cut_ranges, [&](Range r) {
        return std::any_of(prep.span_plans.begin(), prep.span_plans.end(),
                           [&](const ExtSpanPlan& p) { return p.node_range == r; });
    });
    prep.pruned_ranges = merged(std::move(prep.pruned_ranges));
    std::sort(prep.cut_ranges.begin(), prep.cut_ranges.end(),
              [](Range a, Range b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    prep.cut_ranges.erase(std::unique(prep.cut_ranges.begin(), prep.cut_ranges.end()), prep.cut_ranges.end());
    std::stable_sort(prep.span_plans.begin(), prep.span_plans.end(),
                     [](const ExtSpanPlan& a, const ExtSpanPlan& b) { return a.node_range.start < b.node_range.start; });
    return prep;
}

std::vector<Event> rewrite_events_for_ast_html(std::vector<Event> events, std::string_view text,
                                               const AstHtmlPrep& prep) {
    if (!prep.pruned_ranges.empty()) {
        events = ast_event_prune::filter_events_by_ranges(std::move(events), prep.pruned_ranges);
    }
    if (prep.span_plans.empty() && prep.cut_ranges.empty()) return events;
    // One pass: section splits, then group cuts, into one new list.
    const CutFilter cuts(text, prep.cut_ranges);
    std::vector<Event> out;
    out.reserve(events.size() + prep.span_plans.size() * 4);
    auto emit = [&](Event e) {
        if (prep.cut_ranges.empty()) {
            out.push_back(std::move(e));
        } else {
            cuts.push(std::move(e), out);
        }
    };
    if (prep.span_plans.empty()) {
        for (Event& e : events) emit(std::move(e));
    } else {
        apply_span_plans(events, text, prep.span_plans, emit);
    }
    return out;
}

std::vector<AttrHost> collect_ast_attr_hosts(const AstHtmlPrep& prep, bool inline_hosts) {
    std::vector<AttrHost> hosts;
    const auto& tree = prep.ast.tree;
    for (NodeId id : tree.descendants(tree.root())) {
        if (id == tree.root()) continue;
        const auto* c = tree[id].container();
        if (c == nullptr) continue;
        bool wanted = false;
        switch (c->kind) {
            case ContainerKind::Paragraph:
            case ContainerKind::Heading:
            case ContainerKind::BlockQuote:
            case ContainerKind::CodeBlock:
            case ContainerKind::List:
            case ContainerKind::Table:
                wanted = !inline_hosts;
                break;
            case ContainerKind::Link:
            case ContainerKind::Image:
                wanted = inline_hosts;
                break;
            default:
                break;
        }
        if (wanted) hosts.push_back({id, tree[id].ext()});
    }
    return hosts;
}

void apply_to_host_elements(const AstHtmlPrep& prep, base::html::Dom& dom, const std::vector<AttrHost>& hosts,
                            const dom_writer::HostElements& elements, const std::set<NodeId>* zone_ids,
                            std::optional<std::string_view> zone_class) {
    const bool zones = zone_ids && zone_class && !zone_ids->empty();
    for (const AttrHost& host : hosts) {
        if (host.ext == nullptr && !(zones && zone_ids->contains(host.node))) continue;
        const auto& node = prep.ast.tree[host.node];
        const auto kind = static_cast<md_parser::TagKind>(node.container()->kind);
        const auto element = elements.find(kind, node.range().start);
        if (element == base::html::no_node) continue;
        if (host.ext) {
            for (auto& [name, value] : ext_attrs_to_html_map(*host.ext)) {
                if (is_plain_attr_name(name)) set_attr(dom, element, name, value);
            }
        }
        if (zones && zone_ids->contains(host.node)) {
            const auto cls = dom.attr(element, "class");
            if (!cls) {
                set_attr(dom, element, "class", std::string(*zone_class));
            } else if (!has_token(*cls, *zone_class)) {
                set_attr(dom, element, "class", std::string(*cls) + " " + std::string(*zone_class));
            }
        }
    }
}

void apply_ext_attrs_to_dom(const AstHtmlPrep& prep, base::html::Dom& dom, const dom_writer::HostElements& elements,
                            const std::set<NodeId>* zone_ids, std::optional<std::string_view> zone_class) {
    apply_to_host_elements(prep, dom, collect_ast_attr_hosts(prep, false), elements, zone_ids, zone_class);
    apply_to_host_elements(prep, dom, collect_ast_attr_hosts(prep, true), elements, nullptr, std::nullopt);
}

void collect_ext_meta(const AstHtmlPrep& prep, MdMeta& meta) {
    const auto& tree = prep.ast.tree;
    for (NodeId id : tree.descendants(tree.root())) {
        const auto* ext = tree[id].ext();
        if (ext == nullptr) continue;
        for (const auto& tag : ext->tags) meta.tags.insert(tag);
        for (const auto& cls : ext->classes) meta.attrs.insert({"." + cls, std::nullopt});
        for (const auto& [name, value] : ext->attrs) meta.attrs.insert({name, value});
    }
}

}  // namespace vantle_markdown::ast_html
