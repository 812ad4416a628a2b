/*
 * Connects the content pipeline to the site's shared highlighter, which both the document step and
 * the single-block call obtain through the same getter.
 */
#include "render/code_highlight/engine_step.hpp"

#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"
#include "vantle_publish_core/render/code_highlight/packages.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::code_highlight {

// The lambda captures the engine by reference, so it has to be run during this call and not
// stored. Options and work folder are read when it runs; later changes to them do not reach a
// highlighter already made.
std::shared_ptr<CodeHighlightEngine> code_highlight_engine_of(const render::RenderSite& engine) {
    return engine.code_highlight_engine([&] {
        const auto site = engine.site();
        std::unique_ptr<SyntaxProvider> loader;
        // Without a site or work folder the loader stays null.
        if (site && !site->work_dir.empty()) {
            loader = std::make_unique<packages::HighlightPackageLoader>(
                packages::HighlightPackageOptions::for_work_dir(site->work_dir, site->asset_cdn));
        }
        return std::make_shared<CodeHighlightEngine>(CodeHighlightEngineOptions{}, std::move(loader));
    });
}

base::Result<void> process_code_highlight_on_doc(base::html::Dom& doc, const render::RenderSite& engine) {
    code_highlight_engine_of(engine)->process_doc_pre_code_with(doc);
    return {};
}

std::optional<std::string> highlight_code_block_inner(const render::RenderSite& engine,
                                                      std::optional<std::string_view> language, std::string_view code) {
    return code_highlight_engine_of(engine)->highlight_for_html_with(language, code);
}

}  // namespace vantle_publish_core::render::code_highlight
