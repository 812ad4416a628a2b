#include "vnkn_serve/httpd/render_routes.hpp"

#include "vnkn_serve/httpd/route_rows.hpp"
#include "vnkn_serve/httpd/success_envelopes.hpp"
#include "vnkn_serve/render/forms.hpp"

namespace vnkn_serve::httpd {

// Not built yet: each route reads its form and answers 501.
std::vector<Route> render_routes() {
    return {pending_post<RenderMarkdownForm, Answer<OkRenderMarkdown, ErrFs>>("/render/markdown", "render_markdown")};
}

}  // namespace vnkn_serve::httpd
