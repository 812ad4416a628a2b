#pragma once
// The request forms of the routes on the open workspace's index and of the editor services:
// note metadata, post listings, lint, completion, link resolution and backlinks. Texts are
// passed on verbatim; the routes interpret them.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json/form.hpp"

namespace vnkn_serve::workspace::posts {

namespace form = base::json::form;

// The part of the post-listing query a host may set.
struct WorkspacePostsForm {
    std::string work_dir;
    // Logical folder of the site, such as "/cook/"; none: the whole workspace.
    std::optional<std::string> dir;
    bool recursive = false;
    bool include_draft = false;
    // A post is listed when it carries any of the tags given (trimmed, blank ones dropped, compared
    // exactly); none left: no tag filter.
    std::optional<std::vector<std::string>> tags;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> limit;
    std::optional<std::string> order_by;
    std::optional<std::string> order_direction;
};

const form::Record<WorkspacePostsForm>& form_record(std::type_identity<WorkspacePostsForm>);

}  // namespace vnkn_serve::workspace::posts

namespace vnkn_serve::workspace::completion {

namespace form = base::json::form;

// Which link is being completed.
enum class CompletionLinkKind { Wiki, MdLink, MdImage };

const form::Variants<CompletionLinkKind>& form_variants(std::type_identity<CompletionLinkKind>);

struct CompletionLinkForm {
    std::string work_dir;
    // The link text typed so far.
    std::string keyword;
    std::optional<std::string> from_file;
    // The editor's caret position; accepted and not used.
    std::optional<std::uint64_t> pos;
    // none: guessed from the shape of the keyword
    std::optional<CompletionLinkKind> kind;
};

struct CompletionAttrsForm {
    std::string work_dir;
    // The attribute token typed so far.
    std::string keyword;
    std::optional<std::string> from_file;
};

const form::Record<CompletionLinkForm>& form_record(std::type_identity<CompletionLinkForm>);
const form::Record<CompletionAttrsForm>& form_record(std::type_identity<CompletionAttrsForm>);

}  // namespace vnkn_serve::workspace::completion

namespace vnkn_serve::workspace::link_resolve {

namespace form = base::json::form;

struct ResolveLinkForm {
    std::string work_dir;
    // The note holding the link.
    std::string from_file;
    // The link as written: a wiki target, a Markdown link URL or "#anchor".
    std::string raw;
};

const form::Record<ResolveLinkForm>& form_record(std::type_identity<ResolveLinkForm>);

}  // namespace vnkn_serve::workspace::link_resolve

namespace vnkn_serve::workspace::backlinks {

namespace form = base::json::form;

struct BacklinksForm {
    std::string work_dir;
    std::string target_file;
    std::optional<std::string> fragment;
};

const form::Record<BacklinksForm>& form_record(std::type_identity<BacklinksForm>);

}  // namespace vnkn_serve::workspace::backlinks

namespace vnkn_serve::httpd {

namespace form = base::json::form;

struct WorkspaceMetaForm {
    std::string work_dir;
    std::string path;
};

struct WorkspaceLintForm {
    std::string work_dir;
    std::optional<std::string> path;
};

struct WorkspaceLintFixForm {
    std::string work_dir;
    // "all_fixable", "issues" or "paths", compared by the fix itself.
    std::string scope;
    std::vector<std::string> issue_ids;
    std::vector<std::string> paths;
    bool dry_run = false;
    std::vector<std::string> skip_paths;
};

const form::Record<WorkspaceMetaForm>& form_record(std::type_identity<WorkspaceMetaForm>);
const form::Record<WorkspaceLintForm>& form_record(std::type_identity<WorkspaceLintForm>);
const form::Record<WorkspaceLintFixForm>& form_record(std::type_identity<WorkspaceLintFixForm>);

}  // namespace vnkn_serve::httpd
