// The fix run: select issues from a whole-workspace report, rewrite their notes one at a time, and
// report the workspace afterwards.

#include <limits>

#include "vantle_publish/lint.hpp"
#include "vantle_publish/workspace_lint.hpp"

namespace vantle_publish::workspace_lint {

namespace fs = std::filesystem;

namespace {

std::set<std::string> text_set(const std::vector<std::string>& items) { return {items.begin(), items.end()}; }

// Rewrites the note at `rel` from a scan and lint of it alone; true when it was written.
base::Result<bool> rewrite_note(const fs::path& work_dir, const std::string& rel) {
    // The note's path is passed as the only path, so the batch holds that one note, or nothing
    // when it has since gone, and then the result is false.
    auto batch = lint::MetaLintBatch::scan(work_dir, rel);
    if (!batch) return std::unexpected(std::move(batch.error()));
    batch->lint_all();
    bool written = false;
    for (const auto& file : batch->list.files) {
        auto path = file.work_rel_path(batch->work_dir);
        if (!path) return std::unexpected(std::move(path.error()));
        // Paths are compared in work-relative form, the form the report's issues carry.
        if (*path != rel || !file.has_fixable_issue()) continue;
        auto hash = file.write_back(work_dir);
        if (!hash) return std::unexpected(std::move(hash.error()));
        // An empty hash means write_back left the file as it was, either because there were no
        // lines to write or because the note changed after its re-read.
        written = written || hash->has_value();
    }
    return written;
}

}  // namespace

base::Result<WorkspaceLintFixReport> apply_workspace_lint_fix(
    const fs::path& work_dir, std::uint64_t generation,
    const std::shared_ptr<const vantle_publish_core::engine::PublishEngine>& engine,
    const WorkspaceLintFixRequest& request) {
    const std::set<std::string> skip = text_set(request.skip_paths);
    const std::set<std::string> ids = text_set(request.issue_ids);
    const std::set<std::string> paths = text_set(request.paths);

    auto first = collect_workspace_lint(work_dir, std::nullopt, generation, engine);
    if (!first) return std::unexpected(std::move(first.error()));

    WorkspaceLintFixReport report;
    // A set, so a note with several selected issues is rewritten once: three issues in a.md add 3
    // to fixed_issues but only one entry here. The rewrites then go in path order.
    std::set<std::string> to_fix;
    for (const auto& file : first->files) {
        for (const auto& issue : file.issues) {
            if (!issue_matches_scope(issue, request.scope, ids, paths)) continue;
            // Tested before the skip list, so an unfixable issue in a skipped note is reported as
            // "not_fixable". With the scope "all_fixable" this branch is not reached, because that
            // scope selects fixable issues only.
            if (!issue.fixable) {
                report.skipped.push_back({issue.path, issue.id, "not_fixable"});
            } else if (skip.contains(issue.path)) {
                report.skipped.push_back({issue.path, issue.id, "dirty_open"});
            } else {
                to_fix.insert(issue.path);
                report.fixed_issues += 1;
            }
        }
    }
    // The skipped entries stay in a dry run's report; only the count goes back to 0.
    if (request.dry_run) {
        report.fixed_issues = 0;
    } else {
        for (const auto& rel : to_fix) {
            auto written = rewrite_note(work_dir, rel);
            // The first failure ends the run without a report; notes rewritten before it stay
            // rewritten.
            if (!written) return std::unexpected(std::move(written.error()));
            if (*written) report.fixed_files += 1;
        }
    }

    // The generation moves only when a file was written, and at the largest value it stays put,
    // since adding 1 would wrap to 0.
    const bool moved = report.fixed_files > 0 && generation < std::numeric_limits<std::uint64_t>::max();
    auto after = collect_workspace_lint(work_dir, std::nullopt, moved ? generation + 1 : generation, engine);
    if (!after) return std::unexpected(std::move(after.error()));
    report.lint = std::move(*after);
    return report;
}

}  // namespace vantle_publish::workspace_lint
