/*
 * Takes the cards of a post from collection to the finished DOM. process_dcard_on_doc collects the
 * jobs, prepares their bodies, renders them and only then writes to the DOM, so a failure on the
 * way leaves the document unchanged. Rendering runs one card after another or as tasks on the
 * shared runtime; both ways return the replacements in job order and treat ignore_dcard_errors
 * alike.
 */
#include <optional>

#include "base/log/log.hpp"
#include "engine_sync.hpp"
#include "render/dcard_context.hpp"
#include "render/post_dcard_log.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_publish_core/render/dcard.hpp"
#include "vantle_publish_core/render/page_reads.hpp"
#include "vantle_publish_core/render/post_dcard.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::post_dcard {

namespace {

namespace log = base::log;

// Shared by both render paths, so a skipped card is logged with the same fields in each.
void log_skipped(const PreparedDcardJob& job, std::string_view path, const base::Error& error) {
    log::event(log::Level::Warn, kTarget, "dcard: render block skipped (ignore_dcard_errors)",
               {{"card", job.name},
                {"path", path},
                {"format", job.format},
                {"stage", "replacement"},
                {"error", error.display_chain()},
                {"body_preview", dcard_body_preview(job.body, kPreviewBytes)}});
}

base::Error replacement_failed(const PreparedDcardJob& job, std::string_view path, const base::Error& error) {
    return base::Error("dcard replacement failed: " + error.message() + ", card: " + job.name +
                       ", path: " + std::string(path));
}

}  // namespace

// Stops at the first failure and drops the cards already rendered, unless ignore_dcard_errors is
// set; then the result simply lacks the failed ones.
base::Result<std::vector<DcardReplacement>> render_prepared_jobs_sequential(const std::vector<PreparedDcardJob>& jobs,
                                                                            const render::RenderSite& engine,
                                                                            const ::vexa::Context& base_ctx,
                                                                            std::string_view logical_path) {
    std::vector<DcardReplacement> out;
    for (const auto& job : jobs) {
        auto html = dcard::dcard_replacement(engine, job.body, job.name, job.format, &base_ctx);
        if (!html) {
            if (!engine.site()->ignore_dcard_errors)
                return std::unexpected(replacement_failed(job, logical_path, html.error()));
            log_skipped(job, logical_path, html.error());
            continue;
        }
        log::event(log::Level::Info, kTarget, "dcard: render block ok",
                   {{"card", job.name}, {"path", logical_path}, {"output_len", html->size()}});
        out.push_back({job.node, job.name, std::move(*html)});
    }
    return out;
}

// Starts a task for each job before waiting for the first, then joins them in job order. If cards
// 1 and 3 both fail, the error returned is that of card 1, even if card 3 failed sooner.
base::Result<std::vector<DcardReplacement>> render_prepared_jobs_parallel(
    const std::vector<PreparedDcardJob>& jobs, const std::shared_ptr<render::RenderSite>& engine,
    const ::vexa::Context& base_ctx, std::string_view logical_path) {
    const bool ignore_errors = engine->site()->ignore_dcard_errors;
    auto& runtime = engine::sync_io_runtime();
    // Each return after the spawning leaves no task unjoined, so jobs and base_ctx, which the
    // caller owns, outlast the tasks started from them.
    std::vector<base::async::TaskHandle<base::Result<std::string>>> tasks;
    tasks.reserve(jobs.size());
    for (const auto& job : jobs)
        tasks.push_back(
            runtime.spawn(dcard::dcard_replacement_async(engine, job.body, job.name, job.format, base_ctx)));

    // A failure stops the cards still running and waits for them, so no work of this call (nor
    // its hold on the engine) outlives it.
    const auto stop_after = [&](std::size_t i) {
        // All are told to stop before the first is waited for, so they wind down side by side.
        // Tasks up to i are already joined.
        for (std::size_t j = i + 1; j < tasks.size(); ++j) tasks[j].abort();
        for (std::size_t j = i + 1; j < tasks.size(); ++j) (void)tasks[j].join();
    };
    // Slots by job index.
    std::vector<std::optional<std::string>> slots(jobs.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        auto joined = tasks[i].join();
        if (!joined) {
            // A join error concerns the task and not the card's content, so ignore_dcard_errors
            // does not cover it.
            stop_after(i);
            return base::err::fail("dcard join: " + joined.error().message());
        }
        auto& html = *joined;
        if (!html) {
            if (!ignore_errors) {
                stop_after(i);
                return std::unexpected(replacement_failed(jobs[i], logical_path, html.error()));
            }
            log_skipped(jobs[i], logical_path, html.error());
            continue;
        }
        log::event(log::Level::Info, kTarget, "dcard: render block ok (async)",
                   {{"card", jobs[i].name}, {"path", logical_path}, {"output_len", html->size()}});
        slots[i] = std::move(*html);
    }
    std::vector<DcardReplacement> out;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // A slot stays empty when its card was skipped; no replacement is made and the node keeps
        // its content.
        if (slots[i]) out.push_back({jobs[i].node, jobs[i].name, std::move(*slots[i])});
    }
    return out;
}

// The parallel path blocks in join, and on an I/O thread of the runtime that could hold up the
// very tasks it waits for. Such threads, and the bridge thread, therefore render in sequence, as
// do calls with fewer than two jobs, which gain nothing from tasks.
base::Result<std::vector<DcardReplacement>> render_prepared_jobs(const std::vector<PreparedDcardJob>& jobs,
                                                                 const std::shared_ptr<render::RenderSite>& engine,
                                                                 const ::vexa::Context& base_ctx,
                                                                 std::string_view logical_path) {
    if (jobs.size() < 2 || engine::sync_io_runtime().on_io_thread() || engine::detail::on_scoped_bridge_thread()) {
        return render_prepared_jobs_sequential(jobs, *engine, base_ctx, logical_path);
    }
    return render_prepared_jobs_parallel(jobs, engine, base_ctx, logical_path);
}

base::Result<void> process_dcard_on_doc(base::html::Dom& dom, std::string_view logical_path,
                                        const std::shared_ptr<render::RenderSite>& engine,
                                        const ::vexa::Args& vexa_args) {
    std::vector<DcardJob> jobs = collect_fenced_dcard_jobs(dom);
    // Inline cards follow all fenced ones, so job order is not document order. It decides which
    // failure is reported when several cards fail.
    for (auto& job : collect_inline_dcard_jobs(dom)) jobs.push_back(std::move(job));
    if (jobs.empty()) {
        log::event(log::Level::Debug, kTarget, "dcard: no dcard blocks in document", {{"path", logical_path}});
        return {};
    }
    // A card's template may call anything.
    if (auto* reads = page_reads(vexa_args)) reads->unlogged("dcard");
    log::event(log::Level::Info, kTarget, "dcard: processing blocks (prepare → parallel render → apply)",
               {{"path", logical_path}, {"block_count", jobs.size()}});
    // Both render paths take this context by reference, so it has to live until
    // render_prepared_jobs returns.
    const ::vexa::Context base_ctx = dcard_context::build_dcard_tpl_ctx(logical_path, vexa_args, *engine);
    auto prepared = prepare_dcard_jobs(std::move(jobs), *engine, base_ctx, logical_path);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    // Empty here means that each card failed in preparation and was skipped; their nodes stay as
    // they are.
    if (prepared->empty()) return {};
    auto replacements = render_prepared_jobs(*prepared, engine, base_ctx, logical_path);
    if (!replacements) return std::unexpected(std::move(replacements.error()));
    // The node ids date from the collection. They still fit because nothing in between has changed
    // the DOM.
    for (auto& r : *replacements) vantle_markdown::set_outer_html(dom, r.node, std::move(r.html));
    return {};
}

}  // namespace vantle_publish_core::render::post_dcard
