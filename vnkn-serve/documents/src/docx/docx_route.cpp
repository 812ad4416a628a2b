#include "docx/docx_routes.hpp"
#include "docx/envelopes.hpp"
#include "docx/render.hpp"
#include "httpd/app_state.hpp"
#include "httpd/pool_work.hpp"
#include "httpd/route_rows.hpp"
#include "vantle_typst/engine.hpp"

namespace vnkn_serve::httpd {

namespace {

// The note exported on the blocking pool; DocxError answers 400, as does a failed export task
// (code "join").
Answer<OkDocxRender, ErrFs> docx_render(const Call& call, docx::DocxRenderForm form) {
    auto engine = call.state.typst_engine;
    if (!engine) engine = std::make_shared<vantle_typst::engine::Engine>(vantle_typst::engine::Settings::from_env());
    auto work = [&] { return docx::render_docx(form, *engine); };
    auto done = run_unit(next_task_id(), work);
    if (!done) return fs::FsError{"join", done.error().message()};
    if (!*done) return fs::FsError{done->error().code, done->error().message};
    return std::move(**done);
}

}  // namespace

std::vector<Route> docx_routes() { return {long_job(post<&docx_render>("/docx/render", "docx_render"))}; }

}  // namespace vnkn_serve::httpd
