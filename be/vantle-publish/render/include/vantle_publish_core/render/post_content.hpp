#pragma once
// One post's Markdown to the HTML fragment a page embeds: wiki links resolved, the document steps
// run on the tree (macro blocks; math and code highlighting when the site asks for them; links
// and images rewritten), content cards rendered, then serialised.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "vantle_markdown/options.hpp"
#include "vantle_publish_core/render/util.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::macro_ext {
struct IncludeBudget;
}

namespace vantle_publish_core::render::post_content {

// The render arguments the pipeline reads; null counts as absent.
struct PostFetchArgs {
    std::optional<bool> lazy_img;
    // Tags separated by the space character.
    std::optional<std::string> exclude_tags;
};

// "parse post fetch arguments failed" over the reader's complaint.
base::Result<PostFetchArgs> read_post_fetch_args(const ::vexa::Args& args);

// The tags of `exclude_tags`, split at spaces and trimmed; none when there are none.
base::Result<std::optional<std::vector<std::string>>> parse_exclude_tags(const ::vexa::Args& args);

// The post's shared options: `lazy_img` from the arguments, else the site's; `customise` may
// change them once before they are shared.
base::Result<util::SharedContentOptions> build_fs_dom_opts(
    const render::RenderSite& engine, const ::vexa::Args& args,
    const std::function<void(util::ContentOptions&)>& customise = {});

// The document steps of one render, run by the Markdown renderer on the finished tree.
class PublishContentExtend final : public vantle_markdown::MdHtmlExtend {
public:
    PublishContentExtend(std::shared_ptr<render::RenderSite> engine, std::string post_path, ::vexa::Args args,
                         util::SharedContentOptions content_options,
                         std::optional<util::MacroHostConfig> macro_host_config, std::uint8_t depth,
                         macro_ext::IncludeBudget* include_budget);

    base::Result<void> extend_html(base::html::Dom& dom) override;

private:
    std::shared_ptr<render::RenderSite> engine_;
    std::string post_path_;
    ::vexa::Args args_;
    util::SharedContentOptions content_options_;
    std::optional<util::MacroHostConfig> macro_host_config_;
    std::uint8_t depth_;
    macro_ext::IncludeBudget* include_budget_;
};

// The HTML of `markdown`, the note at `post_path` (an included file at `depth` above 0, drawing on
// the include budget of the render that includes it).
// `options` gets the effective exclude tags, the wiki-link hook and, when the site allows it,
// soft-failing links.
base::Result<std::string> render_post_content_html(const std::shared_ptr<render::RenderSite>& engine,
                                                   std::string_view post_path, std::string_view markdown,
                                                   const ::vexa::Args& args, vantle_markdown::MdRenderOptions& options,
                                                   util::SharedContentOptions content_options,
                                                   std::optional<util::MacroHostConfig> macro_host_config,
                                                   std::uint8_t depth,
                                                   macro_ext::IncludeBudget* include_budget = nullptr);

}  // namespace vantle_publish_core::render::post_content
