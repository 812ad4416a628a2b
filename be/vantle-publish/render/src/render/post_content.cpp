/*
 * Turns a post's markdown into HTML. render_post_content_html reads the fetch arguments, completes
 * the markdown options and gives the converter a PublishContentExtend hook, which works on the
 * DOM: macros, then math and code highlighting if the config enables them, then links and images.
 * The cards are put into the DOM that comes back, and the asset step gets the serialized string. A
 * step that reports an error ends the render with it.
 */
#include "vantle_publish_core/render/post_content.hpp"

#include "base/json/form.hpp"
#include "base/text/white_space.hpp"
#include "render/code_highlight/engine_step.hpp"
#include "render/macro_ext.hpp"
#include "render/math_svg.hpp"
#include "render/post_fs_dom.hpp"
#include "tpls/vexa/args.hpp"
#include "vantle_markdown/headings.hpp"
#include "vantle_markdown/render.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"
#include "vantle_publish_core/render/dcard.hpp"
#include "vantle_publish_core/render/md_callbacks.hpp"
#include "vantle_publish_core/render/post_dcard.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::post_content {

namespace form = base::json::form;

// Both fields are optional, so a call that names neither still parses. The record is built at
// first use and is static, so the returned reference stays valid.
const form::Record<PostFetchArgs>& form_record(std::type_identity<PostFetchArgs>) {
    static const form::Record<PostFetchArgs> record{"PostFetchArgs",
                                                    {
                                                        form::optional<&PostFetchArgs::lazy_img>("lazy_img"),
                                                        form::optional<&PostFetchArgs::exclude_tags>("exclude_tags"),
                                                    }};
    return record;
}

base::Result<PostFetchArgs> read_post_fetch_args(const ::vexa::Args& args) {
    auto read = form::from_value<PostFetchArgs>(tpls::vexa::record_args<PostFetchArgs>(args));
    if (!read)
        return std::unexpected(
            base::Error(form::failure_text(read.error())).context("parse post fetch arguments failed"));
    return std::move(*read);
}

// Splits exclude_tags at spaces. An absent argument and one without a tag both give nullopt, so a
// returned list is never empty. For "a  b " the pieces are "a", "", "b" and "", and the tags are a
// and b.
base::Result<std::optional<std::vector<std::string>>> parse_exclude_tags(const ::vexa::Args& args) {
    auto read = read_post_fetch_args(args);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!read->exclude_tags) return std::nullopt;
    std::vector<std::string> tags;
    std::string_view rest = *read->exclude_tags;
    while (true) {
        const auto space = rest.find(' ');
        // On the last piece space is npos, and substr then takes all that is left.
        const std::string_view tag = base::text::trim(rest.substr(0, space));
        if (!tag.empty()) tags.emplace_back(tag);
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    if (tags.empty()) return std::nullopt;
    return tags;
}

// The lazy_img argument wins over the site's setting. customise may be empty; if set it runs last
// and can override both, after which the options are shared as const.
base::Result<util::SharedContentOptions> build_fs_dom_opts(
    const render::RenderSite& engine, const ::vexa::Args& args,
    const std::function<void(util::ContentOptions&)>& customise) {
    auto read = read_post_fetch_args(args);
    if (!read) return std::unexpected(std::move(read.error()));
    util::ContentOptions options{read->lazy_img.value_or(engine.site()->lazy_img), std::nullopt};
    if (customise) customise(options);
    return std::make_shared<const util::ContentOptions>(std::move(options));
}

// include_budget is kept as a plain pointer that the hook does not own, so its target must outlive
// the hook.
PublishContentExtend::PublishContentExtend(std::shared_ptr<render::RenderSite> engine, std::string post_path,
                                           ::vexa::Args args, util::SharedContentOptions content_options,
                                           std::optional<util::MacroHostConfig> macro_host_config, std::uint8_t depth,
                                           macro_ext::IncludeBudget* include_budget)
    : engine_(std::move(engine)),
      post_path_(std::move(post_path)),
      args_(std::move(args)),
      content_options_(std::move(content_options)),
      macro_host_config_(std::move(macro_host_config)),
      depth_(depth),
      include_budget_(include_budget) {}

// Macros run first so that whatever they add to the DOM also goes through the later passes. A
// failing step returns at once, and the changes made before it stay in the DOM.
base::Result<void> PublishContentExtend::extend_html(base::html::Dom& dom) {
    if (auto done = macro_ext::process_macro_on_doc(dom, post_path_, engine_, args_, content_options_, depth_,
                                                    macro_host_config_, include_budget_);
        !done) {
        return done;
    }
    const auto shared_cfg = engine_->materialized_cfg(std::nullopt);
    const base::json::Object& cfg = shared_cfg->as_object();
    if (math_svg::is_server_math_render_enabled(cfg)) {
        if (auto done = math_svg::process_math_svg_on_doc(dom, *engine_, post_path_); !done) return done;
    }
    if (code_highlight::is_server_code_highlight_enabled(cfg)) {
        if (auto done = code_highlight::process_code_highlight_on_doc(dom, *engine_); !done) return done;
    }
    // Without content options the links and images stay as the earlier steps left them.
    if (content_options_) post_fs_dom::apply_fs_post_dom(dom, *engine_, post_path_, *content_options_);
    return {};
}

// options belongs to the caller and is changed here: the inner link callback and the excluded tags
// are set on it, so it should not be reused for another post as if untouched.
base::Result<std::string> render_post_content_html(const std::shared_ptr<render::RenderSite>& engine,
                                                   std::string_view post_path, std::string_view markdown,
                                                   const ::vexa::Args& args, vantle_markdown::MdRenderOptions& options,
                                                   util::SharedContentOptions content_options,
                                                   std::optional<util::MacroHostConfig> macro_host_config,
                                                   std::uint8_t depth, macro_ext::IncludeBudget* include_budget) {
    auto tags = parse_exclude_tags(args);
    if (!tags) return std::unexpected(std::move(tags.error()));
    auto exclude_tags = domain::merge_exclude_tags(std::move(*tags), engine->should_apply_default_exclude_tags());

    const auto site = engine->site();
    // The flag is only switched on here; when neither site setting applies, the caller's value
    // stands.
    if (site->allow_private_env || site->soft_fail) options.soft_fail_inner_links = true;
    md_callbacks::setup_inner_link_callback(engine, options, std::string(post_path));
    options.exclude_tags = std::move(exclude_tags);

    // The hook is a local passed by address, so it serves this one conversion. It holds its own
    // copies of the path and the arguments.
    PublishContentExtend hook(engine, std::string(post_path), args, std::move(content_options),
                              std::move(macro_host_config), depth, include_budget);
    auto out = vantle_markdown::markdown_to_dom_ext(markdown, options, &hook);
    if (!out) return std::unexpected(std::move(out.error()));
    // Cards come after the hook, so the HTML they bring in does not pass through its math,
    // highlighting, link and image steps.
    if (auto cards = post_dcard::process_dcard_on_doc(out->dom, post_path, engine, args); !cards) {
        return std::unexpected(std::move(cards.error()));
    }
    // The asset step needs the card HTML in place, so it comes last. The document is moved into
    // the serializer and cannot be used afterwards.
    return dcard::dcard_assets_process(*engine, vantle_markdown::serialize_md_dom(std::move(*out)));
}

}  // namespace vantle_publish_core::render::post_content
