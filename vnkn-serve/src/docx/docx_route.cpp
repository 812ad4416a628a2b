/*
 * Renders a document from the request's form as one unit of work and answers with its result or an
 * error envelope.
 */
#include "vantle_typst/engine.hpp"
#include "vnkn_serve/docx/render.hpp"
#include "vnkn_serve/httpd/docx_routes.hpp"
#include "vnkn_serve/httpd/envelopes.hpp"
#include "vnkn_serve/httpd/pool_work.hpp"

namespace vnkn_serve::httpd {

base::http::Response docx_render(const Call& call) {
    return with_form<docx::DocxRenderForm>(call, [&](docx::DocxRenderForm form) {
        auto engine = call.state.typst_engine;
        // Without a shared engine in the state, one is built from the environment for this call
        // and not kept.
        if (!engine) engine = std::make_shared<vantle_typst::engine::Engine>(vantle_typst::engine::Settings::from_env());
        auto work = [&] { return docx::render_docx(form, *engine); };
        auto done = run_unit(next_task_id(), work);
        // The outer failure is the unit's own, told as "join"; the inner one keeps the renderer's
        // code.
        if (!done) return err_fs(fs::FsError{"join", done.error().message()});
        if (!*done) return err_fs(fs::FsError{done->error().code, done->error().message});
        return ok_data(**done);
    });
}

}  // namespace vnkn_serve::httpd
