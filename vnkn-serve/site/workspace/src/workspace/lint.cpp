/*
 * Runs lint and lint fixes on the blocking pool and converts their reports into the records that
 * routes send. A lint request looks in the cache first; on a miss it collects, maps and serialises
 * the report in one pool job, then stores the finished text. A fix takes the same route through
 * the pool but empties the cache instead of filling it. Pool failures and lint failures are folded
 * into one error under the code of the operation.
 */
#include "workspace/lint.hpp"

#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "base/proc/heap.hpp"

namespace vnkn_serve::workspace::lint {

namespace wl = vantle_publish::workspace_lint;

namespace {

// The members are filled by position, so this order must follow the declaration of LintIssueOut.
// Several neighbours are strings, and swapping two of them would still compile.
LintIssueOut map_issue(wl::LintIssue issue) {
    return {std::move(issue.id),
            std::move(issue.code),
            std::move(issue.severity),
            std::move(issue.path),
            issue.line,
            issue.column,
            issue.end_column,
            std::move(issue.message),
            std::move(issue.raw),
            issue.fixable,
            std::move(issue.fix_preview)};
}

// A blocking step's error, or the pool's own when the runtime stops.
template <class T>
WorkspaceResult<T> lint_answer(std::string_view code, base::Result<base::Result<T>> done) {
    // The outer result tells whether the job ran at all; the inner one exists just when it did, so
    // it must be looked at second.
    if (!done) return std::unexpected(WorkspaceError{std::string(code), done.error().display_chain()});
    if (!*done) return std::unexpected(WorkspaceError{std::string(code), done->error().display_chain()});
    return std::move(**done);
}

}  // namespace

LintFileResultOut map_file(wl::LintFileResult file) {
    LintFileResultOut out{std::move(file.path), {}};
    out.issues.reserve(file.issues.size());
    for (auto& issue : file.issues) out.issues.push_back(map_issue(std::move(issue)));
    return out;
}

WorkspaceLintOutSchema map_lint_report(wl::WorkspaceLintReport report) {
    WorkspaceLintOutSchema out;
    out.files.reserve(report.files.size());
    for (auto& file : report.files) out.files.push_back(map_file(std::move(file)));
    out.generation = report.generation;
    // The totals are taken over from the report and not counted again from the mapped issues.
    out.summary = {report.errors, report.warnings, report.fixable};
    return out;
}

WorkspaceLintFixOutSchema map_fix_report(wl::WorkspaceLintFixReport report) {
    WorkspaceLintFixOutSchema out;
    out.fixed_files = report.fixed_files;
    out.fixed_issues = report.fixed_issues;
    out.skipped.reserve(report.skipped.size());
    for (auto& skipped : report.skipped) {
        out.skipped.push_back({std::move(skipped.path), std::move(skipped.issue_id), std::move(skipped.reason)});
    }
    // The fix report carries a full lint report, which goes through the same mapping as a plain
    // lint request.
    out.lint = map_lint_report(std::move(report.lint));
    return out;
}

// The writer appends straight into the answer string of the shared object, giving
// {"ok":true,"data":{...}}. Later cache hits hand out this same object, so a stored report is not
// serialised again.
WrittenLintReportRef write_lint_report(const WorkspaceLintOutSchema& report) {
    auto written = std::make_shared<WrittenLintReport>(WrittenLintReport{report.generation, {}});
    base::json::Writer w(written->answer);
    w.begin_object();
    w.key("ok").boolean(true);
    w.key("data");
    base::json::form::write(w, report);
    w.end_object();
    return written;
}

base::async::Task<WorkspaceResult<WrittenLintReportRef>> lint_workspace(base::async::Runtime& io,
                                                                        const WorkspaceHost& host,
                                                                        std::optional<std::string> path,
                                                                        LintCacheState* cache) {
    // Read once and used for both the cache key and the lint. If the index moves from 7 to 8
    // during the run, the report is stored under 7 and cannot answer a request for 8.
    const std::uint64_t generation = host.index_generation();
    LintCacheState::Key key{generation, std::move(path)};
    if (cache) {
        if (auto hit = co_await cache->get(key)) co_return hit;
    }
    // The job holds its own directory, path and engine handle, so the pool thread does not reach
    // back into the host. The path is copied from the key because the key is needed again for
    // storing.
    auto run = [work_dir = host.work_dir(), path = key.second, generation,
                engine = host.runtime()->engine()]() -> base::Result<WrittenLintReportRef> {
        // The inner lambda sets the lifetime: the raw report and its mapped records are destroyed
        // when it returns, so their blocks are already free when the heap is settled below.
        base::Result<WrittenLintReportRef> written = [&]() -> base::Result<WrittenLintReportRef> {
            auto report = wl::collect_workspace_lint(work_dir, path, generation, engine);
            if (!report) return std::unexpected(std::move(report.error()));
            return write_lint_report(map_lint_report(std::move(*report)));
        }();
        // The computation frees a great many small blocks. Left as they are, the next request that
        // allocates on one of those heaps sorts them first (measured: 3-9 ms where a cached report
        // answers in under 1 ms); settled here, the cost stays with the computed report.
        base::proc::release_freed_heap();
        return written;
    };
    auto done = co_await io.spawn_blocking(std::move(run));
    auto written = lint_answer<WrittenLintReportRef>("lint", std::move(done));
    if (!written) co_return std::unexpected(std::move(written.error()));
    // The key is finished with and moved, while the report reference is copied because it is still
    // to be returned.
    if (cache) co_await cache->put(std::move(key), *written);
    co_return std::move(*written);
}

WrittenLintReportRef cached_lint_report(const WorkspaceHost& host, const std::optional<std::string>& path,
                                        LintCacheState& cache) {
    return cache.try_get(LintCacheState::Key{host.index_generation(), path}).value_or(nullptr);
}

base::async::Task<WorkspaceResult<WorkspaceLintFixOutSchema>> lint_fix_workspace(base::async::Runtime& io,
                                                                                 const WorkspaceHost& host,
                                                                                 wl::WorkspaceLintFixRequest request,
                                                                                 LintCacheState* cache) {
    const std::uint64_t generation = host.index_generation();
    auto run = [work_dir = host.work_dir(), generation, engine = host.runtime()->engine(),
                request = std::move(request)] {
        return wl::apply_workspace_lint_fix(work_dir, generation, engine, request);
    };
    auto done = co_await io.spawn_blocking(std::move(run));
    auto report = lint_answer<wl::WorkspaceLintFixReport>("lint_fix", std::move(done));
    if (!report) co_return std::unexpected(std::move(report.error()));
    // Reports are keyed by generation and path, not by file content. A report cached before the
    // fix could still match while the generation stays the same, so the cache is emptied here.
    if (cache) co_await cache->clear();
    co_return map_fix_report(std::move(*report));
}

}  // namespace vnkn_serve::workspace::lint
