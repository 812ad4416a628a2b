/*
 * Adds the project's configured stylesheets and scripts to a finished page. inject_assets_process
 * runs the shared inject step for the CSS rules and then the JS rules, each with its own tag form.
 * Rules that do not match the page path are skipped, and a failed match ends the whole process
 * with an error.
 */
#include "vantle_publish_core/render/inject.hpp"

#include "base/text/replace.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::inject {
namespace {

struct TagForm {
    std::string_view open;   // up to the address
    std::string_view close;  // after it
    std::string_view end_tag;
};

constexpr TagForm kStylesheet{"<link rel=\"stylesheet\" href=\"", "\"></link>", "</head>"};
constexpr TagForm kScript{"<script src=\"", "\"></script>", "</body>"};

bool is_absolute_url(std::string_view url) {
    return url.starts_with("//") || url.starts_with("http://") || url.starts_with("https://");
}

base::Result<void> inject(std::string& html, const std::vector<config::InjectItem>& items, const TagForm& form,
                          std::string_view base_prefix, std::string_view page_path) {
    std::string tags;
    for (const auto& item : items) {
        auto matches = item.is_match_path(page_path);
        // The page text is assigned only at the end of the function, so an error here leaves it
        // unchanged.
        if (!matches) return std::unexpected(std::move(matches.error()));
        if (!*matches) continue;
        const std::string url = item.url_with_timestamp();
        tags += form.open;
        // The rule's own URL decides the form, but the one with the timestamp is written. With the
        // prefix /docs, /a.css becomes /docs/a.css; with an empty prefix it stays /a.css.
        if (is_absolute_url(item.url)) {
            tags += url;
        } else {
            // A leading "/" of the rule's URL is dropped, so an empty prefix never gives "//host".
            std::string_view relative = url;
            while (relative.starts_with('/')) relative.remove_prefix(1);
            tags.append(base_prefix).append("/").append(relative);
        }
        tags += form.close;
    }
    // The tags go before each occurrence of the end tag, in rule order, and the end tag is put
    // back after them. A page without that end tag gets nothing.
    if (!tags.empty()) html = base::text::replace_all(html, form.end_tag, tags + "\n" + std::string(form.end_tag));
    return {};
}

}  // namespace

base::Result<std::string> inject_assets_process(const render::RenderSite& engine, std::string html,
                                                std::string_view page_path) {
    // Copied into a string of its own, so it does not depend on how long the object from site()
    // lives.
    const std::string base_prefix = engine.site()->base_prefix;
    const auto project = engine.project_config();
    if (!project) return base::err::fail("not found project config");
    if (project->inject_css) {
        if (auto done = inject(html, *project->inject_css, kStylesheet, base_prefix, page_path); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    if (project->inject_js) {
        if (auto done = inject(html, *project->inject_js, kScript, base_prefix, page_path); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    return html;
}

}  // namespace vantle_publish_core::render::inject
