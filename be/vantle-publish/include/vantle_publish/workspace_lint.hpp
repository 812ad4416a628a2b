#pragma once
// The lint report of a workspace: the front-matter findings of its notes and their wiki links
// that lead nowhere, each with a stable id, grouped by note and counted; and which of them a fix
// request selects.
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

}  // namespace vantle_publish::workspace_lint
