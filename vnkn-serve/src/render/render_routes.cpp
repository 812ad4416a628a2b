#include "render/render_routes.hpp"

#include "httpd/pool_work.hpp"
#include "httpd/route_rows.hpp"
#include "render/envelopes.hpp"
#include "render/forms.hpp"
#include "render/render.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::httpd {

namespace {

// The preview of the editor's text, or of the saved note when no text is sent, rendered on the blocking
// pool. No workspace is opened by the service yet, so wiki links always render as broken inner links.
// Errors: read_file's unchanged, "render" with the pipeline's chain, "join" for a failed render task.
Answer<OkRenderMarkdown, ErrFs> render_markdown(const Call&, RenderMarkdownForm form) {
    std::string text;
    if (form.content) {
        text = std::move(*form.content);
    } else {
        auto file = fs::read_file(fs::WorkDir(form.work_dir), form.path);
        if (!file) return std::move(file.error());
        text = std::move(file->content);
    }
    auto work = [&] { return md::render::render_markdown_html(std::move(text), std::nullopt, form.reveal_private_zones); };
    auto done = run_unit(next_task_id(), work);
    if (!done) return fs::FsError{"join", done.error().message()};
    if (!*done) return fs::FsError{"render", done->error().display_chain()};
    return std::move(**done);
}

}  // namespace

std::vector<Route> render_routes() { return {post<&render_markdown>("/render/markdown", "render_markdown")}; }

}  // namespace vnkn_serve::httpd
