#include "vantle_markdown/render.hpp"

#include <chrono>

#include "base/log.hpp"
#include "base/text/white_space.hpp"
#include "md_parser/parser.hpp"
#include "quillo_utils/took.hpp"
#include "trace_timer.hpp"
#include "vantle_markdown/ast_html.hpp"
#include "vantle_markdown/dom_writer.hpp"
#include "vantle_markdown/headings.hpp"
#include "vantle_markdown/links.hpp"
#include "vantle_markdown/mark_events.hpp"
#include "vantle_markdown/parser_options.hpp"

namespace vantle_markdown {
namespace {

constexpr std::string_view log_target = "vantle_markdown";

md_parser::BrokenLinkCallback broken_link_fallback(const MdRenderOptions& options) {
    if (!options.broken_link_callback) return {};
    return [&options](const md_parser::BrokenLink& link) -> std::optional<std::pair<md_parser::CowStr, md_parser::CowStr>> {
        auto answer = options.broken_link_callback(link.link_type, link.reference);
        if (!answer) return std::nullopt;
        return std::pair{md_parser::CowStr::owned(answer->first), md_parser::CowStr::owned(answer->second)};
    };
}

// Steps shared by both entry points: everything up to the duplicate title heading.
using Clock = std::chrono::steady_clock;

// `t1` receives the start of the DOM passes.
base::Result<MdDomOutput> render_dom(std::string_view markdown, MdRenderOptions& options, Clock::time_point& t1) {
    const bool collect = options.collects_meta();
    const auto t0 = std::chrono::steady_clock::now();

    md_parser::Parser parser(markdown, note_extension_options(), broken_link_fallback(options));
    std::vector<LinkMeta> definitions;
    definitions.reserve(parser.reference_definitions().size());
    for (const auto& def : parser.reference_definitions()) {
        definitions.emplace_back(def.dest.view(), std::string_view(), def.label.view());
    }

    std::vector<md_parser::Event> events;
    events.reserve(markdown.size() / 8 + 16);
    LinkStep link_step(options);
    while (auto event = parser.next()) {
        link_step.handle(*event);
        events.push_back(std::move(*event));
    }
    if (auto& failed = link_step.failed()) {
        return std::unexpected(failed->to_error().context(std::string(inner_link_failure_message)));
    }

    std::optional<md_ast::ast::MdAst> ast = std::move(options.ast);
    options.ast.reset();
    const ast_html::TagList no_tags;
    const ast_html::TagList& exclude = options.exclude_tags ? options.exclude_tags : no_tags;
    const ast_html::TagList& marking = options.exclude_tags ? no_tags : options.private_zone_tags;
    ast_html::AstHtmlPrep prep = ast ? ast_html::prepare_ast_html_from_ast(std::move(*ast), exclude, marking)
                                     : ast_html::prepare_ast_html(markdown, exclude, marking);
    events = ast_html::rewrite_events_for_ast_html(std::move(events), markdown, prep);
    events = mark_events::rewrite_mark_events(markdown, std::move(events));

    const dom_writer::DomWriterOptions writer_options{options.span_mapper.get(), options.sync_span, options.sync_line,
                                                      options.sync_hash, options.show_front_matter};
    base::Result<dom_writer::WrittenDom> written = [&] {
        auto timer = trace_timer("events_to_dom");
        return dom_writer::push_html_dom(std::move(events), writer_options);
    }();
    if (!written) return std::unexpected(std::move(written.error()));
    base::html::Dom& dom = written->dom;
    base::log::trace(log_target, "base markdown parse elapsed: {}\u03BCs", base::took::elapsed(t0));

    for (const LinkMeta& def : definitions) {
        if (collect && def.id()) {
            options.meta.links.insert(MdLink(MdLink::Link{LinkLabel::of(LinkLabel::Kind::Reference, LinkMeta({}, {}, *def.id()))}));
            options.meta.links.insert(MdLink(MdLink::Image{LinkLabel::of(LinkLabel::Kind::Reference, LinkMeta({}, {}, *def.id()))}));
        }
        options.meta.ref_defs.insert(def);
    }

    t1 = Clock::now();
    if (prep.private_zone_hits) {
        ast_html::apply_ext_attrs_to_dom(prep, dom, written->hosts, &*prep.private_zone_hits, "vnkn-private-zone");
    } else {
        ast_html::apply_ext_attrs_to_dom(prep, dom, written->hosts, nullptr, std::nullopt);
    }
    if (collect) ast_html::collect_ext_meta(prep, options.meta);
    if (options.stamp_link_meta) mark_vnk_link_attrs(dom);
    if (options.soft_fail_inner_links) mark_soft_failed_inner_links(dom);

    std::vector<HeadingMeta> headings = heading_transform(dom);
    if (collect) {
        for (const auto& h : headings) options.meta.links.insert(MdLink(MdLink::Link{LinkLabel::heading(h.id, h.text)}));
    }
    if (options.title && !base::text::trim(*options.title).empty()) {
        suppress_duplicate_first_h1(dom, headings, *options.title, options);
    }
    return MdDomOutput{std::move(dom), std::move(headings)};
}

void log_attribute_pass(Clock::time_point t1) {
    base::log::trace(log_target, "html attributes markdown parse elapsed: {}\u00B5s", base::took::elapsed(t1));
}

}  // namespace

base::Result<MdDomOutput> markdown_to_dom_ext(std::string_view markdown, MdRenderOptions& options,
                                              MdHtmlExtend* hook) {
    base::log::Span span("markdown_to_dom_ext");
    Clock::time_point t1;
    auto output = render_dom(markdown, options, t1);
    if (!output) return output;
    if (hook != nullptr) {
        if (auto done = hook->extend_html(output->dom); !done) return std::unexpected(std::move(done.error()));
    }
    log_attribute_pass(t1);
    return output;
}

base::Result<std::string> markdown_to_html(std::string_view markdown, MdRenderOptions& options) {
    base::log::Span span("markdown_to_html_ext");
    Clock::time_point t1;
    auto output = render_dom(markdown, options, t1);
    if (!output) return std::unexpected(std::move(output.error()));
    log_attribute_pass(t1);
    if (options.meta_only) return std::string();
    return serialize_md_dom(std::move(*output));
}

}  // namespace vantle_markdown
