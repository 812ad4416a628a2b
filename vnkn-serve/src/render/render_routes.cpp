#include "render/render_routes.hpp"

#include "httpd/route_rows.hpp"
#include "render/envelopes.hpp"
#include "render/forms.hpp"

namespace vnkn_serve::httpd {

// Not built yet: each route reads its form and answers 501.
std::vector<Route> render_routes() {
    return {pending_post<RenderMarkdownForm, Answer<OkRenderMarkdown, ErrFs>>("/render/markdown", "render_markdown")};
}

}  // namespace vnkn_serve::httpd
