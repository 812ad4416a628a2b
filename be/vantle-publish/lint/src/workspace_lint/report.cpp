// The workspace lint report: front-matter findings and unresolved wiki links, by note. Each note is
// read once, and the notes are read and their links checked side by side; the rules across notes
// then run in walk order.

#include <algorithm>

#include "base/async/parallel.hpp"
#include "inner_link_lint/inner_link_lint.hpp"
#include "lint/note_file.hpp"
#include "lint/scan.hpp"
#include "vantle_publish/assets_resolver/fs_asset_resolver.hpp"
#include "vantle_publish/lint.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/workspace_lint.hpp"
#include "vantle_publish_core/path_util.hpp"
#include "workspace_lint/merge.hpp"

namespace vantle_publish::workspace_lint {

namespace fs = std::filesystem;
using IssueMap = std::map<std::string, std::vector<LintIssue>>;

std::vector<LintFileResult> merge_file_issues(IssueMap by_path) {
    std::vector<LintFileResult> files;
    files.reserve(by_path.size());
    for (auto& [path, issues] : by_path) {
        // Issues equal in line and code keep the order they were added in, so two unresolved links
        // on one line stay as the link check listed them.
        std::stable_sort(issues.begin(), issues.end(), [](const LintIssue& a, const LintIssue& b) {
            return a.line != b.line ? a.line < b.line : a.code < b.code;
        });
        files.push_back({path, std::move(issues)});
    }
    return files;  // the map kept them by path, in byte order
}

namespace {

// Links are not checked in notes whose names, or whose folders' names, begin with "_" (navigation
// notes, drafts).
bool below_underscore_name(const fs::path& rel) {
    // The test runs over each component, file name included: "_drafts/d.md" matches, "a/b_c.md"
    // does not. The path must be relative to the workspace, or an underscore folder above it would
    // switch off link checks everywhere.
    return std::any_of(rel.begin(), rel.end(), [](const fs::path& part) { return part.native().starts_with('_'); });
}

// What one file gives the report.
struct Checked {
    std::string path;                      // work-relative
    std::optional<lint::MdFileInfo> info;  // when its front matter is linted
    std::vector<inner_link_lint::InnerLinkLintIssue> links;
};

// Runs on several notes at once, so it fills only its own result and leaves the rules across notes
// to the caller. The one text read serves both the front matter and the links.
base::Result<Checked> check_file(const fs::path& work_dir, const lint::ScanTarget& target, bool links,
                                 const assets_resolver::FsAssetResolver& resolver, const base::time::Zone& zone) {
    // Comes before below_root, which is meant for paths that lie under the workspace.
    if (!paths::starts_with_components(target.path, work_dir))
        return base::err::fail("strip content root: " + paths::path_text(target.path));
    const std::string rel = paths::path_text(paths::below_root(target.path, work_dir));
    auto note = lint::read_note(target.path, target.admitted ? "read file failed: " : "read markdown: ");
    if (!note) return std::unexpected(std::move(note.error()));
    Checked out{vantle_publish_core::path_util::work_rel_from_os_rel(rel), std::nullopt, {}};
    // A note that is not admitted leaves info empty; it then stays out of the list that lint_all
    // sees, though its links can still be checked.
    if (target.admitted) out.info = lint::file_info(target.path, *note, zone);
    if (links) {
        out.links = inner_link_lint::unresolved_links(
            note->text, vantle_publish_core::path_util::logical_path_from_os_rel(rel), resolver);
    }
    return out;
}

// Entry i of `paths` belongs to entry i of `list.files`; the caller fills both in the same step.
void add_front_matter(const lint::MdFileList& list, const std::vector<std::string>& paths, IssueMap& by_path) {
    for (std::size_t i = 0; i < list.files.size(); ++i) {
        const auto& file = list.files[i];
        // Leaving here keeps a note without findings out of the map, and so out of the report,
        // because by_path[path] would create an entry.
        if (!file.has_issue()) continue;
        const std::string& path = paths[i];
        auto& issues = by_path[path];
        for (auto& entry : file.meta_issue_entries()) {
            issues.push_back({issue_id(path, entry.action, entry.line), std::move(entry.code),
                              std::string(entry.severity), path, entry.line, 1, std::nullopt, std::move(entry.message),
                              std::move(entry.raw), entry.fixable, std::move(entry.new_value)});
        }
    }
}

void add_links(const std::string& path, std::vector<inner_link_lint::InnerLinkLintIssue>& links, IssueMap& by_path) {
    if (links.empty()) return;
    auto& issues = by_path[path];
    for (auto& link : links) {
        // Links have no automatic fix, so the issue is marked unfixable and carries no new value.
        issues.push_back({issue_id_at(path, "inner_link", link.line, link.column), "inner-link.unresolved", "warning",
                          path, link.line, link.column, link.end_column, std::move(link.message), std::move(link.raw),
                          false, std::nullopt});
    }
}

}  // namespace

base::Result<WorkspaceLintReport> collect_workspace_lint(
    const fs::path& work_dir, const std::optional<std::string>& only_path, std::uint64_t generation,
    const std::shared_ptr<const vantle_publish_core::engine::PublishEngine>& engine) {
    auto targets = lint::scan_targets(work_dir, only_path);
    if (!targets) return std::unexpected(std::move(targets.error()));

    // One resolver of the engine's current settings for the whole report.
    const assets_resolver::FsAssetResolver resolver(engine);
    const auto zone = base::time::Zone::local();
    // One slot per target: each task writes only its own, so no lock is needed and the results
    // keep the walk order whatever order the tasks finish in.
    std::vector<std::optional<base::Result<Checked>>> checked(targets->size());
    auto ran = base::async::run_parallel(targets->size(), [&](std::size_t i) -> base::Result<void> {
        const auto& target = (*targets)[i];
        // The one file a report is narrowed to has its links checked whatever its name.
        const bool links = only_path || !below_underscore_name(paths::below_root(target.path, work_dir));
        // A failed check is stored rather than returned from the task, so that the loop below
        // reports the first failure in walk order and not the first in time.
        checked[i] = check_file(work_dir, target, links, resolver, zone);
        return {};
    });
    if (!ran) return std::unexpected(std::move(ran.error()));

    lint::MdFileList list;
    std::vector<std::string> list_paths;
    list.files.reserve(checked.size());
    for (auto& file : checked) {
        if (!*file) return std::unexpected(std::move(file->error()));
        if ((*file)->info) {
            list.files.push_back(std::move(*(*file)->info));
            list_paths.push_back((*file)->path);
        }
    }
    // Has to wait until the list is complete and in walk order, because which note keeps a
    // repeated id depends on the notes before it.
    list.lint_all();

    IssueMap by_path;
    // Front matter goes in before links, which settles the order of issues that tie in the sort.
    add_front_matter(list, list_paths, by_path);
    for (auto& file : checked) add_links((*file)->path, (*file)->links, by_path);

    WorkspaceLintReport report;
    report.generation = generation;
    report.files = merge_file_issues(std::move(by_path));
    for (const auto& file : report.files) {
        // Any severity other than "error" is counted as a warning, so errors and warnings together
        // equal the number of issues.
        for (const auto& issue : file.issues) {
            (issue.severity == "error" ? report.errors : report.warnings) += 1;
            if (issue.fixable) report.fixable += 1;
        }
    }
    return report;
}

}  // namespace vantle_publish::workspace_lint
