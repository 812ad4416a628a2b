#include "vantle_markdown/render.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>

#include "ast_html.hpp"
#include "base/log/log.hpp"
#include "base/mem/chunk_memory.hpp"
#include "base/text/white_space.hpp"
#include "base/took/took.hpp"
#include "group_signs.hpp"
#include "heading_ids.hpp"
#include "links.hpp"
#include "log_target.hpp"
#include "md_ast/ast.hpp"
#include "md_ast/event_groups.hpp"
#include "md_parser/parser.hpp"
#include "note_events.hpp"
#include "note_output.hpp"
#include "trace_timer.hpp"
#include "vantle_markdown/dom_writer.hpp"
#include "vantle_markdown/headings.hpp"
#include "vantle_markdown/parser_options.hpp"

namespace vantle_markdown {
namespace {

md_parser::BrokenLinkCallback broken_link_fallback(const MdRenderOptions& options) {
    if (!options.broken_link_callback) return {};
    return [&options](
               const md_parser::BrokenLink& link) -> std::optional<std::pair<md_parser::CowStr, md_parser::CowStr>> {
        auto answer = options.broken_link_callback(link.link_type, link.reference);
        if (!answer) return std::nullopt;
        return std::pair{md_parser::CowStr::owned(answer->first), md_parser::CowStr::owned(answer->second)};
    };
}

using Clock = std::chrono::steady_clock;

// The note's events after the link step, as the walk takes them: kept from the pass that also
// built the attribute-group tree, or else made by the parser one at a time as they are taken.
class LinkedEvents {
public:
    LinkedEvents(md_parser::Parser parser, MdRenderOptions& options) : parser_(std::move(parser)), step_(options) {}

    // Runs the whole parse now and keeps the events as the parser made them; whether they show a
    // place where an attribute group or inline section may stand (`GroupSigns`). Out of line:
    // the loop then holds the place of the next event in a register of its own.
    [[gnu::noinline]] bool keep_all(const BracedText& markdown) {
        GroupSigns signs(markdown);
        // The kept events end with this object, before the parser.
        parser_.lend_payloads();
        bool shown = false;
        kept_.keep_all([&] {
            md_parser::Event* e = parser_.next_event();
            if (e != nullptr) shown = shown || signs.shows_group(*e);
            return e;
        });
        from_kept_ = true;
        return shown;
    }
    // The addresses of the events kept, in order, in memory of their own rather than the heap's:
    // a long list given back to the heap would have it gather its small free blocks.
    class KeptList {
    public:
        // Made at its full size, each place written once: none is set to a value first.
        explicit KeptList(EventQueue& kept)
            : places_(static_cast<const md_parser::Event**>(base::mem::allocate_chunk(bytes(kept.left()), align))),
              size_(kept.left()) {
            kept.addresses(places_);
        }
        KeptList(const KeptList&) = delete;
        KeptList& operator=(const KeptList&) = delete;
        ~KeptList() { base::mem::free_chunk(places_, bytes(size_), align); }
        std::span<const md_parser::Event* const> events() const { return {places_, size_}; }

    private:
        static constexpr std::size_t align = alignof(const md_parser::Event*);
        static std::size_t bytes(std::size_t size) {
            return std::max<std::size_t>(size, 1) * sizeof(const md_parser::Event*);
        }

        const md_parser::Event** places_;
        std::size_t size_;
    };
    KeptList kept() { return KeptList(kept_); }
    // The attribute-group tree of the kept events. The plan reads its shape, ranges and groups,
    // never the texts of links, code blocks or footnotes; it lives no longer than the render, and
    // reads the note where the caller holds it.
    md_ast::ast::MdAst tree_of_kept(std::string_view markdown) {
        md_ast::ast::MdAstBuilder tree(markdown, md_ast::ast::NodeTexts::Dropped, md_ast::ast::SourceText::Borrowed);
        kept_.for_each([&](const md_parser::Event& e) { tree.add(e); });
        return tree.finish();
    }
    // The events go to the walk as they are made, none kept, until one shows a place where a
    // group may stand: there they end early (`stopped_at_group`), and the render starts over
    // with the tree.
    void watch_for_groups(const BracedText& markdown) { signs_.emplace(markdown); }
    bool stopped_at_group() const { return stopped_at_group_; }
    // The parser, back at the first event, for the render that starts over.
    md_parser::Parser rewound() && {
        parser_.rewind();
        return std::move(parser_);
    }

    // `walk(source)`, with `source.next()` the next event of the walk, after the link step: the
    // place the events are taken from (kept, watched or made by the parser) is chosen once for
    // the walk, not at each event.
    template <class Walk>
    auto walked(Walk&& walk) {
        if (from_kept_) {
            link_kept();
            Kept kept{*this};
            return walk(kept);
        }
        if (signs_) {
            Watched watched{*this};
            return walk(watched);
        }
        Made made{*this};
        return walk(made);
    }
    const std::vector<std::size_t>& resolved_wiki_links() const { return step_.resolved_wiki_links(); }
    // The error of a link that failed in hard mode, among the events given so far.
    base::Result<void> failure() {
        if (auto& failed = step_.failed()) {
            return std::unexpected(failed->to_error().context(std::string(inner_link_failure_message)));
        }
        return {};
    }

private:
    // The events taken from `kept_`, after the link step (`link_kept`), which stay where they
    // are until the one after them is given.
    struct Kept {
        static constexpr bool stays_in_place = true;
        LinkedEvents& events;
        md_parser::Event* next() { return events.kept_.next(); }
        // The front event, without taking it (null at the end of a stretch, where `next` takes
        // it); `skip` takes it.
        md_parser::Event* passing() const { return events.kept_.front(); }
        void skip() { events.kept_.skip(); }
    };

    // The link step over every kept event, in order, once, before the walk takes the first: the
    // step's code then runs in one stretch of its own instead of between the walk's, and the
    // events it changes reach the walk as they would have from the step. The links are resolved
    // in the order of the note either way, and the walk reads what the step found only at or
    // after the events it found it at.
    void link_kept() {
        if (kept_linked_) return;
        kept_linked_ = true;
        kept_.for_each([&](md_parser::Event& e) { step_.handle(e); });
    }
    // The events made by the parser as they are taken.
    struct Made {
        LinkedEvents& events;
        md_parser::Event* next() { return events.linked(events.parser_.next_event()); }
    };
    // The same, watched for the first that shows where a group may stand: there they end, and
    // the walk, given their end, asks for none after it.
    struct Watched {
        LinkedEvents& events;
        md_parser::Event* next() { return events.watched(events.parser_.next_event()); }
    };

    // The event after the link step, or null at the end.
    md_parser::Event* linked(md_parser::Event* event) {
        if (event != nullptr) step_.handle(*event);
        return event;
    }
    // The same, unless it shows where a group may stand.
    md_parser::Event* watched(md_parser::Event* event) {
        if (event == nullptr) return nullptr;
        if (signs_->shows_group(*event)) {
            stopped_at_group_ = true;
            return nullptr;
        }
        return linked(event);
    }

    md_parser::Parser parser_;
    LinkStep step_;
    EventQueue kept_;
    std::optional<GroupSigns> signs_;
    bool from_kept_ = false;    // the events are taken from `kept_`, not the parser
    bool kept_linked_ = false;  // the link step has seen every kept event
    bool stopped_at_group_ = false;
};

// Whether the render reads the attribute-group plan's tree (the DOM output, the note's records,
// tags to prune or mark), or only the groups and their hosts, which are then read from the events.
enum class TreeUse { Needed, GroupsOnly };

// The parse, the link step and the attribute-group plan of one render, ready for the walk.
struct Prepared {
    std::vector<LinkMeta> definitions;
    std::unique_ptr<LinkedEvents> events;
    // None: the note has no attribute groups. Given back before the events and the parser, whose
    // memory it would otherwise join as one free stretch large enough to make the heap tidy up.
    std::optional<ast_html::AstHtmlPrep> prep;
    TreeUse tree_use = TreeUse::Needed;
};

// How a note holding a "{" outside a given tree is walked.
enum class Braces {
    Keep,   // its events are kept, and a plan made of them where a group may stand
    Watch,  // unless it looks like a note with groups, its events go straight to the walk until
            // one shows where a group may stand
};

Prepared prepared_from(std::string_view markdown, MdRenderOptions& options, md_parser::Parser parser, Braces braces,
                       TreeUse tree_use) {
    Prepared p;
    p.tree_use = tree_use;
    p.definitions.reserve(parser.reference_definitions().size());
    for (const auto& def : parser.reference_definitions()) {
        p.definitions.emplace_back(def.dest.view(), std::string_view(), def.label.view());
    }
    p.events = std::make_unique<LinkedEvents>(std::move(parser), options);

    const ast_html::TagList no_tags;
    const ast_html::TagList& exclude = options.exclude_tags ? options.exclude_tags : no_tags;
    const ast_html::TagList& marking = options.exclude_tags ? no_tags : options.private_zone_tags;
    // The plan comes from the same events; without any "{" the note has no groups to plan, and
    // the events go from the parser straight to the walk.
    std::optional<md_ast::ast::MdAst> ast = std::move(options.ast);
    options.ast.reset();
    if (!ast && markdown.find('{') != std::string_view::npos) {
        const BracedText braced(markdown);
        if (braces == Braces::Watch && !GroupSigns::likely_in(braced)) {
            p.events->watch_for_groups(braced);
            return p;
        }
        // A "{" where no group can stand (in code, HTML or metadata, mid-sentence) makes no
        // group: such notes need no plan.
        if (!p.events->keep_all(braced)) return p;
        if (tree_use == TreeUse::GroupsOnly && !ast_html::has_tags(exclude) && !ast_html::has_tags(marking)) {
            if (auto groups = md_ast::event_groups::read_event_groups(markdown, p.events->kept().events())) {
                p.prep = ast_html::prepare_ast_html_from_groups(std::move(*groups));
                return p;
            }
        }
        ast = p.events->tree_of_kept(markdown);
    }
    if (ast) p.prep = ast_html::prepare_ast_html_from_ast(std::move(*ast), exclude, marking);
    return p;
}

// A walk that stops early and starts over must leave nothing behind: the link step records
// into the options' metadata and the parser asks the broken-link callback, so a render with
// either keeps the events of a braced note (the inner-link handler, a lookup, may be asked
// twice). A note that looks like one with groups keeps them too: a walk stopped late would be
// done twice.
// `dom`: the render's output is the DOM.
Prepared prepare(std::string_view markdown, MdRenderOptions& options, bool dom) {
    md_parser::Parser parser(markdown, note_extension_options(), broken_link_fallback(options));
    const bool keep = options.collects_meta() || options.broken_link_callback;
    const TreeUse tree_use = dom || options.collects_meta() ? TreeUse::Needed : TreeUse::GroupsOnly;
    return prepared_from(markdown, options, std::move(parser), keep ? Braces::Keep : Braces::Watch, tree_use);
}

// The render's events again from the first, kept, with the plan the watched walk stopped for.
Prepared prepare_again(std::string_view markdown, MdRenderOptions& options, Prepared stopped) {
    return prepared_from(markdown, options, std::move(*stopped.events).rewound(), Braces::Keep, stopped.tree_use);
}

// The walk's result; a walk that stopped where a group may stand is made again over the kept
// events (`walk` reads `p`).
template <class Walk>
auto walk_with_restart(std::string_view markdown, MdRenderOptions& options, Prepared& p, Walk&& walk) {
    auto written = walk();
    if (p.events->stopped_at_group()) {
        p = prepare_again(markdown, options, std::move(p));
        written = walk();
    }
    return written;
}

void record_definitions(const std::vector<LinkMeta>& definitions, MdRenderOptions& options) {
    const bool collect = options.collects_meta();
    for (const LinkMeta& def : definitions) {
        if (collect && def.id()) {
            options.meta.links.insert(
                MdLink(MdLink::Link{LinkLabel::of(LinkLabel::Kind::Reference, LinkMeta({}, {}, *def.id()))}));
            options.meta.links.insert(
                MdLink(MdLink::Image{LinkLabel::of(LinkLabel::Kind::Reference, LinkMeta({}, {}, *def.id()))}));
        }
        options.meta.ref_defs.insert(def);
    }
}

void record_headings(const std::vector<HeadingMeta>& headings, MdRenderOptions& options) {
    if (!options.collects_meta()) return;
    for (const auto& h : headings) options.meta.links.insert(MdLink(MdLink::Link{LinkLabel::heading(h.id, h.text)}));
}

dom_writer::DomWriterOptions writer_options(const MdRenderOptions& options) {
    return {options.span_mapper.get(), options.sync_span, options.sync_line, options.sync_hash,
            options.show_front_matter};
}

constexpr std::string_view zone_class = "vnkn-private-zone";

// Everything up to the duplicate title heading, into the DOM. `t1` receives the start of the
// DOM passes.
base::Result<MdDomOutput> render_dom(std::string_view markdown, MdRenderOptions& options, Prepared p,
                                     Clock::time_point t0, Clock::time_point& t1) {
    auto walk = [&] {
        return p.events->walked([&](auto& source) {
            const ast_html::AstHtmlPrep* plan = p.prep ? &*p.prep : nullptr;
            return walk_note_events(markdown, source, plan, p.events->resolved_wiki_links(), [&](auto& events) {
                auto timer = trace_timer("events_to_dom");
                return dom_writer::push_html_dom(events, writer_options(options));
            });
        });
    };
    base::Result<dom_writer::WrittenDom> written = walk_with_restart(markdown, options, p, walk);
    if (!written) return std::unexpected(std::move(written.error()));
    const ast_html::AstHtmlPrep* prep = p.prep ? &*p.prep : nullptr;
    if (auto failed = p.events->failure(); !failed) return std::unexpected(std::move(failed.error()));
    base::html::Dom& dom = written->dom;
    base::log::trace(log_target, "base markdown parse elapsed: {}\u03BCs", base::took::elapsed(t0));
    record_definitions(p.definitions, options);

    t1 = Clock::now();
    if (prep) {
        const auto* zones = prep->private_zone_hits ? &*prep->private_zone_hits : nullptr;
        ast_html::apply_ext_attrs_to_dom(*prep, dom, written->hosts, zones,
                                         zones ? std::optional(zone_class) : std::nullopt);
        if (options.collects_meta()) ast_html::collect_ext_meta(*prep, options.meta);
    }
    if (options.stamp_link_meta) mark_vnk_link_attrs(dom);
    if (options.soft_fail_inner_links) mark_soft_failed_inner_links(dom);

    std::vector<HeadingMeta> headings = heading_transform(dom);
    record_headings(headings, options);
    if (options.title && !base::text::trim(*options.title).empty()) {
        suppress_duplicate_first_h1(dom, headings, *options.title, options);
    }
    return MdDomOutput{std::move(dom), std::move(headings)};
}

void log_attribute_pass(Clock::time_point t1) {
    base::log::trace(log_target, "html attributes markdown parse elapsed: {}\u00B5s", base::took::elapsed(t1));
}

// The same render as text, written by the walk itself with the DOM passes made as it writes.
base::Result<std::string> render_text(std::string_view markdown, MdRenderOptions& options, Prepared p,
                                      Clock::time_point t0) {
    const std::string_view title = options.title ? base::text::trim(*options.title) : std::string_view();
    const dom_writer::TextPasses passes{zone_class, options.stamp_link_meta, options.soft_fail_inner_links, title};
    // Source ranges, lines and hashes on every element make the HTML about five and a half times
    // the note; without them it stays near the note's size, or two and a half times it in a note
    // of short blocks with attribute groups. Reserved once, the output never moves.
    const bool marks_sources = options.span_mapper && (options.sync_span || options.sync_line || options.sync_hash);
    const std::size_t size_hint = (marks_sources ? 8 : 3) * markdown.size() + 256;
    auto walk = [&] {
        const ast_html::AstHtmlPrep* plan = p.prep ? &*p.prep : nullptr;
        const ast_html::HostGroups groups = plan ? ast_html::HostGroups(*plan) : ast_html::HostGroups();
        return p.events->walked([&](auto& source) {
            return walk_note_events(markdown, source, plan, p.events->resolved_wiki_links(), [&](auto& events) {
                auto timer = trace_timer("events_to_dom");
                return dom_writer::push_html_text(events, writer_options(options), groups, passes, size_hint);
            });
        });
    };
    dom_writer::WrittenHtml written = walk_with_restart(markdown, options, p, walk);
    const ast_html::AstHtmlPrep* prep = p.prep ? &*p.prep : nullptr;
    if (auto failed = p.events->failure(); !failed) return std::unexpected(std::move(failed.error()));
    base::log::trace(log_target, "base markdown parse elapsed: {}\u03BCs", base::took::elapsed(t0));
    record_definitions(p.definitions, options);
    const auto t1 = Clock::now();
    if (prep && options.collects_meta()) ast_html::collect_ext_meta(*prep, options.meta);
    record_headings(written.headings, options);
    if (written.dropped_title) drop_title_heading(written.headings, title, options);
    log_attribute_pass(t1);
    if (options.meta_only) return std::string();
    place_toc(written.html, written.headings);
    return std::move(written.html);
}

}  // namespace

base::Result<MdDomOutput> markdown_to_dom_ext(std::string_view markdown, MdRenderOptions& options, MdHtmlExtend* hook) {
    base::log::Span span("markdown_to_dom_ext");
    const auto t0 = Clock::now();
    Clock::time_point t1;
    auto output = render_dom(markdown, options, prepare(markdown, options, true), t0, t1);
    if (!output) return output;
    if (hook != nullptr) {
        if (auto done = hook->extend_html(output->dom); !done) return std::unexpected(std::move(done.error()));
    }
    log_attribute_pass(t1);
    return output;
}

base::Result<std::string> markdown_to_html(std::string_view markdown, MdRenderOptions& options) {
    base::log::Span span("markdown_to_html_ext");
    const auto t0 = Clock::now();
    return render_text(markdown, options, prepare(markdown, options, false), t0);
}

}  // namespace vantle_markdown
