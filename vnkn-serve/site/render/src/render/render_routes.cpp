#include "render/render_routes.hpp"

#include "httpd/app_state.hpp"
#include "httpd/pool_work.hpp"
#include "httpd/route_rows.hpp"
#include "quillo_utils/rel_path.hpp"
#include "render/envelopes.hpp"
#include "render/forms.hpp"
#include "render/render.hpp"
#include "vnkn_serve/fs/ops.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::httpd {

namespace {

// The publishing engine of the open workspace when `work_dir` is it, with the note's logical path
// ("/" and `path` without its leading "/"); none otherwise, which is no error.
std::optional<md::render::PreviewEngine> open_engine(const Call& c, const RenderMarkdownForm& form) {
    auto canonical = workspace::canonical_work_dir(form.work_dir);
    if (!canonical || !c.state.workspace) return std::nullopt;
    auto session = c.state.workspace->services().io.spawn(c.state.workspace->session_opt(std::move(*canonical))).join();
    if (!session || !*session) return std::nullopt;
    return md::render::PreviewEngine{(**session)->host->runtime()->engine(),
                                     "/" + std::string(rel_path::without_leading_slashes(form.path))};
}

// The preview of the editor's text, or of the saved note when no text is sent, rendered on the blocking
// pool; wiki links resolve against the open workspace when `workDir` is it, else render as broken.
// Errors: read_file's unchanged, "render" with the pipeline's chain, "join" for a failed render task.
Answer<OkRenderMarkdown, ErrFs> render_markdown(const Call& c, RenderMarkdownForm form) {
    std::string text;
    if (form.content) {
        text = std::move(*form.content);
    } else {
        auto file = fs::read_file(fs::WorkDir(form.work_dir), form.path);
        if (!file) return std::move(file.error());
        text = std::move(file->content);
    }
    auto engine = open_engine(c, form);
    auto work = [&] {
        return md::render::render_markdown_html(std::move(text), std::move(engine), form.reveal_private_zones);
    };
    auto done = run_unit(next_task_id(), work);
    if (!done) return fs::FsError{"join", done.error().message()};
    if (!*done) return fs::FsError{"render", done->error().display_chain()};
    return std::move(**done);
}

}  // namespace

std::vector<Route> render_routes() { return {post<&render_markdown>("/render/markdown", "render_markdown")}; }

}  // namespace vnkn_serve::httpd
