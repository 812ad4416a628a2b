#pragma once
// The answers of the workspace session routes and of the editor services: post listings, lint
// reports and fixes, backlinks, link and attribute completion, link resolution.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"
#include "preview/records.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vnkn_serve::workspace {

namespace form = base::json::form;

struct WorkspaceOpenOut {
    // The canonical workspace folder.
    std::string work_dir;
    std::uint64_t index_generation = 0;
    std::uint64_t post_count = 0;
};

// For a folder that is not the open workspace: ready false, zeros, no preview.
struct WorkspaceStatusOut {
    bool ready = false;
    std::string work_dir;
    std::uint64_t index_generation = 0;
    std::uint64_t post_count = 0;
    bool preview_ready = false;
    bool preview_active = false;
    // Written as null when no preview server runs.
    std::optional<std::string> preview_url;
};

struct WorkspaceReloadOut {
    // false: the configuration had not changed and nothing was rebuilt.
    bool reloaded = false;
    // Written as null when no preview server runs.
    std::optional<std::string> preview_url;
};

struct WorkspaceResetOut {
    std::string work_dir;
    // The restarted preview server.
    preview::PreviewStartOut preview;
};

const form::Record<WorkspaceOpenOut>& form_record(std::type_identity<WorkspaceOpenOut>);
const form::Record<WorkspaceStatusOut>& form_record(std::type_identity<WorkspaceStatusOut>);
const form::Record<WorkspaceReloadOut>& form_record(std::type_identity<WorkspaceReloadOut>);
const form::Record<WorkspaceResetOut>& form_record(std::type_identity<WorkspaceResetOut>);

}  // namespace vnkn_serve::workspace

namespace vnkn_serve::workspace::posts {

namespace form = base::json::form;

// One post of the index as the editor lists it: the post's basics ("logicalPath" is the post's path
// inside the workspace, beginning with "/"); times in seconds since the Unix epoch.
struct WorkspacePostItem : vantle_publish_core::domain::PostBasics {};

struct WorkspacePostsOut {
    // Posts that pass the filters, before paging.
    std::uint64_t total = 0;
    std::vector<WorkspacePostItem> items;
    std::uint64_t index_generation = 0;
};

const form::Record<WorkspacePostItem>& form_record(std::type_identity<WorkspacePostItem>);
const form::Record<WorkspacePostsOut>& form_record(std::type_identity<WorkspacePostsOut>);

}  // namespace vnkn_serve::workspace::posts

namespace vnkn_serve::workspace::lint {

namespace form = base::json::form;

// Members without a value are left out of the written object.
struct LintIssueOut {
    // "{path}#{action}#{line}" for a front-matter finding (its repair: "set_id", "yaml_parse", ...),
    // or "{path}#inner_link#{line}:{column}" for a wiki link.
    std::string id;
    std::string code;
    // "error" or "warning"
    std::string severity;
    std::string path;
    std::uint32_t line = 0;
    std::optional<std::uint32_t> column;
    // Exclusive end column of a wiki link.
    std::optional<std::uint32_t> end_column;
    std::string message;
    std::optional<std::string> raw;
    bool fixable = false;
    std::optional<std::string> fix_preview;
};

struct LintFileResultOut {
    std::string path;
    std::vector<LintIssueOut> issues;
};

struct LintSummaryOut {
    std::uint32_t errors = 0;
    std::uint32_t warnings = 0;
    std::uint32_t fixable = 0;
};

// The lint report of one index generation.
struct WorkspaceLintOutSchema {
    std::uint64_t generation = 0;
    // Files with at least one issue.
    std::vector<LintFileResultOut> files;
    LintSummaryOut summary;
};

// A selected issue that was not fixed: "not_fixable" or "dirty_open".
struct LintFixSkippedOut {
    std::string path;
    std::optional<std::string> issue_id;
    std::string reason;
};

struct WorkspaceLintFixOutSchema {
    std::uint32_t fixed_files = 0;
    std::uint32_t fixed_issues = 0;
    std::vector<LintFixSkippedOut> skipped;
    // The whole-workspace report after the fix.
    WorkspaceLintOutSchema lint;
};

const form::Record<LintIssueOut>& form_record(std::type_identity<LintIssueOut>);
const form::Record<LintFileResultOut>& form_record(std::type_identity<LintFileResultOut>);
const form::Record<LintSummaryOut>& form_record(std::type_identity<LintSummaryOut>);
const form::Record<WorkspaceLintOutSchema>& form_record(std::type_identity<WorkspaceLintOutSchema>);
const form::Record<LintFixSkippedOut>& form_record(std::type_identity<LintFixSkippedOut>);
const form::Record<WorkspaceLintFixOutSchema>& form_record(std::type_identity<WorkspaceLintFixOutSchema>);

}  // namespace vnkn_serve::workspace::lint

namespace vnkn_serve::workspace::backlinks {

namespace form = base::json::form;

struct BacklinkItemOut {
    // The linking note, work-dir relative.
    std::string source_path;
    std::uint32_t line = 0;
    // The link target as written, before any label.
    std::string raw;
    // Written as null when the link aims at the whole note.
    std::optional<std::string> fragment;
    std::string snippet;
};

struct BacklinksOut {
    std::uint64_t index_generation = 0;
    // Always the length of `items`.
    std::uint64_t total = 0;
    std::vector<BacklinkItemOut> items;
};

const form::Record<BacklinkItemOut>& form_record(std::type_identity<BacklinkItemOut>);
const form::Record<BacklinksOut>& form_record(std::type_identity<BacklinksOut>);

}  // namespace vnkn_serve::workspace::backlinks

namespace vnkn_serve::workspace::completion {

namespace form = base::json::form;

struct CompletionItem {
    // The text inserted as the link target.
    std::string uri;
    // Written as null when there is none.
    std::optional<std::string> caption;
};

// Best first.
struct CompletionLinkOut {
    std::vector<CompletionItem> items;
};

struct CompletionAttrsOut {
    std::vector<std::string> items;
};

const form::Record<CompletionItem>& form_record(std::type_identity<CompletionItem>);
const form::Record<CompletionLinkOut>& form_record(std::type_identity<CompletionLinkOut>);
const form::Record<CompletionAttrsOut>& form_record(std::type_identity<CompletionAttrsOut>);

}  // namespace vnkn_serve::workspace::completion

namespace vnkn_serve::workspace::link_resolve {

namespace form = base::json::form;

// Exactly one outcome: a workspace file (`path`), a same-page anchor (`fragment` only) or an
// external address; absent members are written as null.
struct ResolveLinkOut {
    std::optional<std::string> path;
    std::optional<std::string> fragment;
    std::optional<std::string> external_url;
};

const form::Record<ResolveLinkOut>& form_record(std::type_identity<ResolveLinkOut>);

}  // namespace vnkn_serve::workspace::link_resolve
