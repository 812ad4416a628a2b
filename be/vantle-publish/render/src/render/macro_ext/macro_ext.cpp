/*
 * Replaces fenced blocks whose data-meta starts with "macro/" by the HTML they ask for, in place
 * in a parsed document. The entry point settles the host configuration, builds one context with
 * the headings and the include budget, then takes the blocks one by one: the body is read as YAML
 * and handed to the include or the table of contents renderer. A block that fails is logged and
 * left as it stands, so it does not fail the page. The budget is the caller's when one is passed,
 * which is how nested renders draw on one allowance.
 */
#include "render/macro_ext.hpp"

#include "base/html/selector.hpp"
#include "base/log/log.hpp"
#include "base/text/white_space.hpp"
#include "base/yaml/yaml.hpp"
#include "render/macro_ext/include.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_markdown/headings.hpp"
#include "vantle_markdown/html_writer.hpp"
#include "vantle_publish_core/render/page_reads.hpp"

namespace vantle_publish_core::render::macro_ext {

namespace {

namespace log = base::log;
using base::html::Dom;
using base::html::NodeId;
using base::json::Object;

constexpr std::string_view kTarget = "vantle_publish_core::render::macro_ext";
constexpr std::string_view kPrefix = "macro/";

const base::html::Selector& sel_macro() {
    static const base::html::Selector s = base::html::Selector::fixed("code[data-meta]");
    return s;
}

// The arguments in the block's body: none when it is empty or YAML null.
base::Result<std::optional<Object>> block_args(const Dom& dom, NodeId code) {
    const std::string text = vantle_markdown::inner_text(dom, code);
    const std::string_view body = base::text::trim(text);
    if (body.empty()) return std::nullopt;
    // A fence without a language counts as YAML; one marked "json" is refused before any parsing.
    // Since the empty test comes first, an empty body passes whatever its language.
    const std::string language = vantle_markdown::fenced_code_language(dom, code).value_or("yaml");
    if (language != "yaml" && language != "yml") {
        return base::err::fail("macro: unsupported body format `" + language + "`, expected yaml");
    }
    auto value = base::yaml::parse_json(body);
    if (!value) return std::unexpected(std::move(value.error()).context("macro: parse YAML body failed"));
    if (value->is_null()) return std::nullopt;
    // A list or a bare scalar is an error, while an explicit null means no arguments, as an empty
    // body does.
    if (!value->is_object()) return base::err::fail("macro: YAML body must be a mapping");
    return std::move(value->as_object());
}

const base::html::Selector& sel_headings() {
    static const base::html::Selector s = base::html::Selector::fixed("h1, h2, h3, h4, h5, h6");
    return s;
}

// The note's headings; one without an id attribute (the first of its text) is linked through the
// name of its anchor, so no entry of a table of contents points at "#".
std::vector<vantle_markdown::HeadingMeta> linked_headings(const Dom& dom) {
    // Records and elements are paired by position, so both must list the same headings in the same
    // order; the loop stops at the shorter list.
    auto headings = vantle_markdown::collect_heading_toc(dom);
    const auto elements = sel_headings().select(dom, dom.root());
    for (std::size_t i = 0; i < headings.size() && i < elements.size(); ++i) {
        if (!headings[i].id.empty()) continue;
        for (NodeId child : dom.children(elements[i])) {
            if (!dom.is_element(child) || dom.name(child) != "a") continue;
            const auto cls = dom.attr(child, "class");
            const auto name = dom.attr(child, "name");
            // The class must be exactly "heading-anchor", with no other class beside it. The
            // search goes on after a match, so the last matching child gives the id.
            if (cls && *cls == "heading-anchor" && name) headings[i].id = std::string(*name);
        }
    }
    return headings;
}

base::Result<std::string> render_block(const MacroRenderCtx& ctx, const Dom& dom, NodeId code, std::string_view name) {
    // The body is parsed before the name is looked at, so an unknown macro with a broken body
    // reports the body.
    auto args = block_args(dom, code);
    if (!args) return std::unexpected(std::move(args.error()));
    if (name == "include") return render_include_html(ctx, *args);
    if (name == "toc") return render_toc_html(ctx, *args);
    return base::err::fail("macro: unknown macro `" + std::string(name) + "`");
}

}  // namespace

std::vector<NodeId> collect_macro_node_ids(const Dom& dom) {
    std::vector<NodeId> ids;
    for (NodeId code : sel_macro().select(dom, dom.root())) {
        // The selector matches only elements that carry data-meta, so the attribute can be
        // dereferenced without a test.
        if (dom.attr(code, "data-meta")->starts_with(kPrefix)) ids.push_back(code);
    }
    return ids;
}

base::Result<std::string> render_toc_html(const MacroRenderCtx& ctx, const std::optional<Object>& args) {
    std::size_t level = kDefaultTocLevel;
    if (args) {
        // A missing level and "level: null" both keep the default of 3; -1, 2.5 or a quoted "2"
        // fail.
        if (auto found = args->find("level"); found != args->end() && !found->second.is_null()) {
            const auto& value = found->second;
            if (!value.is_u64()) {
                return std::unexpected(base::Error("level: expected a whole non-negative number, found " + value.dump())
                                           .context("macro/toc: invalid args"));
            }
            level = static_cast<std::size_t>(value.as_u64());
        }
    }
    const std::string markdown = vantle_markdown::md_toc(ctx.headings, level);
    if (markdown.empty()) return std::string("<div class=\"md-toc\"></div>");
    return "<div class=\"md-toc\">" + vantle_markdown::basic_md_to_html(markdown) + "</div>";
}

base::Result<void> process_macro_on_doc(Dom& dom, std::string_view path,
                                        const std::shared_ptr<render::RenderSite>& engine,
                                        const ::vexa::Args& render_args,
                                        const util::SharedContentOptions& content_options, std::uint8_t depth,
                                        const std::optional<util::MacroHostConfig>& explicit_config,
                                        IncludeBudget* budget) {
    // The explicit configuration wins over the one in the content options. With neither, the
    // document stays untouched and the call still succeeds.
    std::optional<util::MacroHostConfig> config = explicit_config;
    if (!config && content_options) config = content_options->macro_host_config;
    if (!config) {
        log::event(log::Level::Trace, kTarget, "macro: no MacroHostConfig, skip", {{"path", path}});
        return {};
    }
    // Lives in this frame and is pointed to by the context below, so the context must not outlast
    // this call.
    IncludeBudget own{config->max_includes, config->max_include_bytes};
    // The headings are taken before a block is replaced, so a table of contents does not list
    // headings that an include adds to this document.
    MacroRenderCtx ctx{*config,         engine, std::string(path),     linked_headings(dom), render_args,
                       content_options, depth,  budget ? budget : &own};
    const std::vector<NodeId> ids = collect_macro_node_ids(dom);
    // Returning here leaves the read log unmarked for a document without macro blocks.
    if (ids.empty()) return {};
    // What a block includes is read behind the post index.
    if (auto* reads = page_reads(render_args)) reads->unlogged("macro");
    log::event(log::Level::Info, kTarget, "macro: processing blocks",
               {{"path", path}, {"block_count", ids.size()}, {"depth", static_cast<std::uint64_t>(depth)}});
    for (NodeId id : ids) {
        // Looked up afresh for each id, because replacing an earlier block may have taken this
        // node out of the tree.
        const auto code = vantle_markdown::find_element(dom, dom.root(), id);
        if (!code) continue;
        const auto meta = vantle_markdown::element_attr(dom, *code, "data-meta");
        if (!meta) continue;
        // The prefix is stripped repeatedly, so "macro/macro/toc" also gives "toc". What remains
        // must equal a macro name exactly.
        std::string_view name = *meta;
        while (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
        auto html = render_block(ctx, dom, *code, std::string(name));
        if (!html) {
            log::event(log::Level::Error, kTarget, "macro: block render failed, keeping original fenced block",
                       {{"path", path}, {"error", html.error().display_chain()}});
            continue;
        }
        vantle_markdown::set_outer_html(dom, vantle_markdown::fenced_block_replace_target(dom, *code),
                                        std::move(*html));
    }
    return {};
}

}  // namespace vantle_publish_core::render::macro_ext
