#pragma once
// The lint report of a workspace: the front-matter findings of its notes and their wiki links
// that lead nowhere, each with a stable id, grouped by note and counted; which of them a fix
// request selects; and the fix run that repairs the selected notes.
//
// Ids: "{path}#{action}#{line}" for a front-matter finding, its action being "yaml_parse",
// "set_id", "set_created_at", "set_updated_at", "remove_slug", "remove_legacy_date" or
// "remove_legacy_updated" ("notes/a.md#set_id#1"); "{path}#inner_link#{line}:{column}" for a link
// ("notes/a.md#inner_link#12:7"). Paths are relative to the workspace folder, "/"-separated.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish::workspace_lint {

struct LintIssue {
    std::string id;
    std::string code;      // a front-matter code ("meta.id.missing", ...) or "inner-link.unresolved"
    std::string severity;  // "error" or "warning"
    std::string path;
    std::uint32_t line = 1;
    std::optional<std::uint32_t> column;      // 1 for front-matter findings
    std::optional<std::uint32_t> end_column;  // links only: just after the closing "]]"
    std::string message;                      // one line
    std::optional<std::string> raw;           // the YAML parser's message, or the link's text
    bool fixable = false;
    std::optional<std::string> fix_preview;  // the value a fix writes ("remove" for a slug)
};

struct LintFileResult {
    std::string path;
    std::vector<LintIssue> issues;  // never empty; by line, then by code
};

struct WorkspaceLintReport {
    std::vector<LintFileResult> files;  // by path
    std::uint64_t generation = 0;
    std::uint32_t errors = 0;
    std::uint32_t warnings = 0;
    std::uint32_t fixable = 0;
};

// The report of the notes below `work_dir` (an absolute folder), or of the one file `only_path`
// (relative to it; leading "/" ignored; a path leading outside fails with the workspace path
// guard's message), with `generation` echoed. Front-matter findings cover every Markdown note the
// index admits (the notes MetaLintBatch::scan reads); links are checked, through one file-system
// resolver of the engine's settings as they are when the report starts, in those notes whose names
// and folders' names do not begin with "_" (no "_nav.md", nothing in "_drafts"), and in the one
// file of `only_path` whatever its name. Each note is read once; notes are read and their links
// checked side by side on the process's worker pool (not to be called from a job of that pool).
// The first failure in walk order ends the report: the front-matter scan's messages ("read file
// failed: {path}", ...), "strip content root: {path}", or "read markdown: {path}" (with the I/O
// error as cause) for a file only its links are read from.
base::Result<WorkspaceLintReport> collect_workspace_lint(
    const std::filesystem::path& work_dir, const std::optional<std::string>& only_path, std::uint64_t generation,
    const std::shared_ptr<const vantle_publish_core::engine::PublishEngine>& engine);

std::string issue_id(std::string_view path, std::string_view kind, std::uint32_t line);
std::string issue_id_at(std::string_view path, std::string_view kind, std::uint32_t line, std::uint32_t column);

// Whether a fix request of `scope` selects the issue: "all_fixable" the fixable ones, "issues"
// those whose id is in `issue_ids`, "paths" those whose path is in `paths`; any other scope none
// (compared exactly).
bool issue_matches_scope(const LintIssue& issue, std::string_view scope, const std::set<std::string>& issue_ids,
                         const std::set<std::string>& paths);

// What a fix run repairs, as the editor asks for it.
struct WorkspaceLintFixRequest {
    std::string scope;                    // "all_fixable", "issues" or "paths"; any other text selects nothing
    std::vector<std::string> issue_ids;   // for "issues": ids exactly as a report gave them
    std::vector<std::string> paths;       // for "paths": work-relative paths exactly as a report gave them
    bool dry_run = false;                 // select and report, write nothing
    std::vector<std::string> skip_paths;  // notes the editor holds with unsaved edits: never written
};

// A selected issue that was not repaired.
struct LintFixSkipped {
    std::string path;
    std::optional<std::string> issue_id;  // always set by the fix run
    std::string reason;                   // "not_fixable", or "dirty_open" for a note in skip paths
};

struct WorkspaceLintFixReport {
    std::uint32_t fixed_files = 0;        // notes actually rewritten
    std::uint32_t fixed_issues = 0;       // selected fixable issues outside skip paths; 0 for a dry run
    std::vector<LintFixSkipped> skipped;  // in the order of the first report's files and issues
    WorkspaceLintReport lint;             // the whole workspace after the run
};

// Lints the whole workspace, selects issues with `issue_matches_scope`, and rewrites each note
// holding a selected fixable issue (outside skip paths, unless a dry run) once, from a fresh scan
// and lint of that note alone: every front-matter repair a one-note lint finds is applied, not only
// the selected ones; a note gone or no longer admitted meanwhile is passed over; a note changed on
// disk after that scan read it keeps its change and is not counted. Notes are taken in byte order
// of their paths. The closing report carries `generation` + 1 (saturating) when a note was
// rewritten, else `generation`. The first failure ends the run, notes rewritten before it staying
// rewritten: the report's, the scan's or the write-back's messages ("write file failed: {path}"
// with the I/O error as cause, ...). Blocks the calling thread; not to be called from a job of the
// worker pool of `base::async::run_parallel`.
base::Result<WorkspaceLintFixReport> apply_workspace_lint_fix(
    const std::filesystem::path& work_dir, std::uint64_t generation,
    const std::shared_ptr<const vantle_publish_core::engine::PublishEngine>& engine,
    const WorkspaceLintFixRequest& request);

}  // namespace vantle_publish::workspace_lint
