#include "pdf/pdf_routes.hpp"

#include "httpd/app_state.hpp"
#include "httpd/pool_work.hpp"
#include "httpd/route_rows.hpp"
#include "pdf/envelopes.hpp"
#include "pdf/render.hpp"
#include "vantle_typst/engine.hpp"

namespace vnkn_serve::httpd {

namespace {

// The note exported on the blocking pool; PdfError answers 400, as does a failed export task
// (code "join").
Answer<OkPdfRender, ErrFs> pdf_render(const Call& call, pdf::PdfRenderForm form) {
    auto engine = call.state.typst_engine;
    if (!engine) engine = std::make_shared<vantle_typst::engine::Engine>(vantle_typst::engine::Settings::from_env());
    auto work = [&] { return pdf::render_pdf(std::move(form), *engine); };
    auto done = run_unit(next_task_id(), work);
    if (!done) return fs::FsError{"join", done.error().message()};
    if (!*done) return fs::FsError{done->error().code, done->error().message};
    return std::move(**done);
}

}  // namespace

std::vector<Route> pdf_routes() { return {post<&pdf_render>("/pdf/render", "pdf_render")}; }

}  // namespace vnkn_serve::httpd
