#include "vnkn_serve/httpd/pdf_routes.hpp"

#include "vnkn_serve/httpd/route_rows.hpp"
#include "vnkn_serve/httpd/success_envelopes.hpp"
#include "vnkn_serve/pdf/forms.hpp"

namespace vnkn_serve::httpd {

// Not built yet: each route reads its form and answers 501.
std::vector<Route> pdf_routes() {
    return {pending_post<pdf::PdfRenderForm, Answer<OkPdfRender, ErrFs>>("/pdf/render", "pdf_render")};
}

}  // namespace vnkn_serve::httpd
