#pragma once
// The content-card step of a post: card blocks found in the tree (fenced "dcard/{name}" code
// blocks, and inline "dcard/{name}" code spans alone in a paragraph) and prepared for rendering.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/html/dom.hpp"
#include "vexa/context.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::post_dcard {

struct DcardJob {
    std::string name;
    std::string body;
    std::string format;                             // "yaml", "yml", "json" or the fence's language as written
    base::html::NodeId node = base::html::no_node;  // the element the card replaces
};

// After "$media:" references became `media` calls and template expressions were rendered.
using PreparedDcardJob = DcardJob;

std::vector<DcardJob> collect_fenced_dcard_jobs(const base::html::Dom& dom);
std::vector<DcardJob> collect_inline_dcard_jobs(const base::html::Dom& dom);
// "dcard/{name}" (trimmed) with a name of letters, digits, "_" and "-".
std::optional<std::string> parse_inline_dcard_name(std::string_view text);

// Quoted "$media:{file}" references as calls of the template function `media`.
std::string rewrite_media_refs(std::string_view body);

// Each body with its media references rewritten and, when it holds "}}" or "%}", rendered once
// with the base context. A failing render drops the job when the site ignores card errors, else
// fails the step.
base::Result<std::vector<PreparedDcardJob>> prepare_dcard_jobs(std::vector<DcardJob> jobs,
                                                               const render::RenderSite& engine,
                                                               const ::vexa::Context& base_ctx,
                                                               std::string_view logical_path);

// (node, card name, finished HTML) of each card that rendered, in job order.
struct DcardReplacement {
    base::html::NodeId node;
    std::string name;
    std::string html;
};

// The cards one after another on the calling thread.
base::Result<std::vector<DcardReplacement>> render_prepared_jobs_sequential(const std::vector<PreparedDcardJob>& jobs,
                                                                            const render::RenderSite& engine,
                                                                            const ::vexa::Context& base_ctx,
                                                                            std::string_view logical_path);
// Every card a task of the publishing runtime, the calling thread waiting for all of them.
base::Result<std::vector<DcardReplacement>> render_prepared_jobs_parallel(
    const std::vector<PreparedDcardJob>& jobs, const std::shared_ptr<render::RenderSite>& engine,
    const ::vexa::Context& base_ctx, std::string_view logical_path);
// In parallel when there are several cards and the calling thread is not one of the runtime's
// own; a failing card is skipped when the site ignores card errors, else fails the step.
base::Result<std::vector<DcardReplacement>> render_prepared_jobs(const std::vector<PreparedDcardJob>& jobs,
                                                                 const std::shared_ptr<render::RenderSite>& engine,
                                                                 const ::vexa::Context& base_ctx,
                                                                 std::string_view logical_path);

// The whole card step: blocks found, prepared, rendered, then replaced in one pass.
base::Result<void> process_dcard_on_doc(base::html::Dom& dom, std::string_view logical_path,
                                        const std::shared_ptr<render::RenderSite>& engine,
                                        const ::vexa::Args& vexa_args);

// The text without control characters, cut to at most `max_bytes` on a character boundary with
// "…" when longer.
std::string dcard_body_preview(std::string_view text, std::size_t max_bytes);

}  // namespace vantle_publish_core::render::post_dcard
