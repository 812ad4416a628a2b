#pragma once
// The project's configured stylesheets and scripts put into a finished page.

#include <string>
#include <string_view>

#include "base/err/error.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::inject {

// Each `inject_css` rule matching `page_path` adds a stylesheet link before every "</head>",
// each `inject_js` rule a script before every "</body>", in rule order; relative URLs go under
// the site's base prefix and carry the build stamp. Fails without a project configuration or
// when a rule's pattern does not compile.
base::Result<std::string> inject_assets_process(const render::RenderSite& engine, std::string html,
                                                std::string_view page_path);

}  // namespace vantle_publish_core::render::inject
