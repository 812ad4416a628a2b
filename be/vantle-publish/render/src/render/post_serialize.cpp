/*
 * Turns a post into the JSON value that templates read, on request with its rendered body. The
 * filesystem entry point works out the post's folder from the content root and logical path, puts
 * it in the macro host configuration and calls the shared routine. That routine builds the view,
 * reads the markdown and runs the publish pipeline. A failed read or render ends the work with its
 * error, while a missing index just leaves the URL empty.
 */
#include "vantle_publish_core/render/post_serialize.hpp"

#include "base/log/log.hpp"
#include "base/text/white_space.hpp"
#include "vantle_markdown/options.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/render/context.hpp"
#include "vantle_publish_core/render/post_content.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::post_serialize {

namespace {

constexpr std::string_view kTarget = "vantle_publish_core::render::post_serialize";

}  // namespace

// Slashes at the end of the root and at the start of the path are dropped so that a single one
// joins them: "/srv/content/" with "/notes/a/p.md" gives "/srv/content/notes/a". A post directly
// under the root, such as "/p.md", has no slash left and gives the root itself.
std::string filesystem_ref_dir_for_post(std::string_view content_root, std::string_view logical_path) {
    while (!content_root.empty() && content_root.back() == '/') content_root.remove_suffix(1);
    while (!logical_path.empty() && logical_path.front() == '/') logical_path.remove_prefix(1);
    const auto slash = logical_path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return std::string(content_root);
    std::string out(content_root);
    out.push_back('/');
    out.append(logical_path.substr(0, slash));
    return out;
}

base::Result<base::json::Value> serialize_post_for_vexa_impl(const std::shared_ptr<render::RenderSite>& engine,
                                                             const domain::PostItem& post, bool with_content,
                                                             const ::vexa::Args& args,
                                                             const util::MacroHostConfig& macro_host_config) {
    std::string url = engine->index() ? engine->index()->get_post_url(post.logical_path).value_or("") : "";
    base::json::Value view = context::to_json_value(context::PostView::from_post(post, std::move(url)));
    // Leaving here means a caller that wants no content needs no content reader and pays for no
    // render.
    if (!with_content) return view;

    // A missing reader becomes an error of the same type as a failed read, so the one check below
    // covers both.
    auto markdown = engine->content_reader() ? engine->content_reader()->read_markdown(post.logical_path)
                                             : base::err::fail("no content reader");
    if (!markdown) return std::unexpected(std::move(markdown.error()).context("read post markdown failed"));
    base::log::event(base::log::Level::Debug, kTarget, "post detail serialize: markdown + publish pipeline",
                     {{"logical_path", post.logical_path}});

    vantle_markdown::MdRenderOptions options;
    // A title of nothing but white space leaves the option unset.
    if (const std::string_view title = base::text::trim(post.title); !title.empty()) options.title = std::string(title);
    auto content_options = post_content::build_fs_dom_opts(
        *engine, args, [&](util::ContentOptions& o) { o.macro_host_config = macro_host_config; });
    if (!content_options) return std::unexpected(std::move(content_options.error()));
    auto html = post_content::render_post_content_html(engine, post.logical_path, *markdown, args, options,
                                                       std::move(*content_options), std::nullopt, 0);
    if (!html) return std::unexpected(std::move(html.error()));
    if (view.is_object()) view.as_object().insert_or_assign("content_html", base::json::Value(std::move(*html)));
    return view;
}

base::Result<base::json::Value> serialize_post_for_vexa_filesystem(const std::shared_ptr<render::RenderSite>& engine,
                                                                   const domain::PostItem& post, bool with_content,
                                                                   const ::vexa::Args& args) {
    // Reads the content root through site() without a check, so the engine must already hold a
    // site configuration.
    const util::MacroHostConfig config{filesystem_ref_dir_for_post(engine->site()->content_root, post.logical_path),
                                       util::MacroProfile::Filesystem};
    return serialize_post_for_vexa_impl(engine, post, with_content, args, config);
}

}  // namespace vantle_publish_core::render::post_serialize
