/*
 * Ties the members of the git result structs to their JSON names, one table per struct. The
 * `std::type_identity` argument carries no data; it lets overload resolution pick the table by
 * type, since a return type alone could not. Each table is a function-local static, built on the
 * first call, once even if threads race, and the returned reference stays valid until the program
 * ends. The names are what the other side of the JSON sees, so changing a string changes the
 * format, while renaming a member does not.
 */
#include "vnkn_serve/git/records.hpp"

namespace vnkn_serve::git {

namespace form = base::json::form;

// Both fields are required, so a result for a folder that is no repository still has to carry
// `porcelain`.
const form::Record<GitStatusOut>& form_record(std::type_identity<GitStatusOut>) {
    static const form::Record<GitStatusOut> r{"GitStatusOut",
                                              {
                                                  form::required<&GitStatusOut::is_repo>("isRepo"),
                                                  form::required<&GitStatusOut::porcelain>("porcelain"),
                                              }};
    return r;
}

// `oldPath` is left out when there is none, so its presence is what marks an entry as having an
// earlier path. `isDir` is defaulted where `path` and `status` are required.
const form::Record<GitFileChange>& form_record(std::type_identity<GitFileChange>) {
    static const form::Record<GitFileChange> r{
        "GitFileChange",
        {
            form::required<&GitFileChange::path>("path"),
            form::optional<&GitFileChange::old_path>("oldPath").omit_empty(),
            form::required<&GitFileChange::status>("status"),
            form::defaulted<&GitFileChange::is_dir>("isDir").describe(
                "Worktree path is a directory (untracked dir, or a collapsed folder row)."),
        }};
    return r;
}

// `branch` disappears from the JSON when empty. The three change lists have no `omit_empty`, so a
// tidy work tree shows them as empty lists and not as missing keys.
const form::Record<GitStatusDetailOut>& form_record(std::type_identity<GitStatusDetailOut>) {
    using R = GitStatusDetailOut;
    static const form::Record<R> r{"GitStatusDetailOut",
                                   {
                                       form::required<&R::is_repo>("isRepo"),
                                       form::optional<&R::branch>("branch").omit_empty(),
                                       form::required<&R::staged>("staged"),
                                       form::required<&R::unstaged>("unstaged"),
                                       form::required<&R::untracked>("untracked"),
                                   }};
    return r;
}

// A tag without its id, or an id without its tag, is not a valid entry: both are required.
const form::Record<GitTagOut>& form_record(std::type_identity<GitTagOut>) {
    static const form::Record<GitTagOut> r{"GitTagOut",
                                           {
                                               form::required<&GitTagOut::tag>("tag"),
                                               form::required<&GitTagOut::oid>("oid"),
                                           }};
    return r;
}

// Neither side of a conflict may be missing; there is no optional field to tell an absent side
// from an empty one.
const form::Record<GitConflictReadOut>& form_record(std::type_identity<GitConflictReadOut>) {
    static const form::Record<GitConflictReadOut> r{"GitConflictReadOut",
                                                    {
                                                        form::required<&GitConflictReadOut::ours>("ours"),
                                                        form::required<&GitConflictReadOut::theirs>("theirs"),
                                                    }};
    return r;
}

// The `describe` text belongs to the field and goes with it, so it has to be kept true when the
// meaning of `tracked` changes.
const form::Record<GitIgnorePreviewOut>& form_record(std::type_identity<GitIgnorePreviewOut>) {
    static const form::Record<GitIgnorePreviewOut> r{
        "GitIgnorePreviewOut",
        {
            form::required<&GitIgnorePreviewOut::tracked>("tracked").describe(
                "Index paths that match any of the patterns (still tracked)."),
        }};
    return r;
}

// A single required field, wrapped in an object so that more keys can be added without changing
// the outer shape.
const form::Record<GitDiffOut>& form_record(std::type_identity<GitDiffOut>) {
    static const form::Record<GitDiffOut> r{"GitDiffOut", {form::required<&GitDiffOut::patch>("patch")}};
    return r;
}

// `oid` and `time` are required. `message` and `tags` are left out when empty, so a reader of the
// JSON has to take a missing `tags` as no tags.
const form::Record<RevItem>& form_record(std::type_identity<RevItem>) {
    static const form::Record<RevItem> r{"RevItem",
                                         {
                                             form::required<&RevItem::oid>("oid"),
                                             form::required<&RevItem::time>("time"),
                                             form::optional<&RevItem::message>("message").omit_empty(),
                                             form::optional<&RevItem::tags>("tags").omit_empty(),
                                         }};
    return r;
}

// The list is required: a history with no entries is an empty `items`, not a missing one.
const form::Record<GitHistoryOut>& form_record(std::type_identity<GitHistoryOut>) {
    static const form::Record<GitHistoryOut> r{"GitHistoryOut", {form::required<&GitHistoryOut::items>("items")}};
    return r;
}

// `time` counts seconds, so a reader that works in milliseconds has to multiply: 90 here is 90000
// there.
const form::Record<GitRevisionDiffOut>& form_record(std::type_identity<GitRevisionDiffOut>) {
    static const form::Record<GitRevisionDiffOut> r{
        "GitRevisionDiffOut",
        {
            form::required<&GitRevisionDiffOut::diff_contents>("diffContents"),
            form::required<&GitRevisionDiffOut::time>("time").describe("Commit unix timestamp (seconds)."),
        }};
    return r;
}

// The only field is optional and omitted when empty, so a seek that finds nothing is written as an
// empty object.
const form::Record<GitRevisionSeekOut>& form_record(std::type_identity<GitRevisionSeekOut>) {
    static const form::Record<GitRevisionSeekOut> r{"GitRevisionSeekOut",
                                                    {
                                                        form::optional<&GitRevisionSeekOut::oid>("oid").omit_empty(),
                                                    }};
    return r;
}

// Describes an export into a folder, with `fileCount` beside the destination; the single-file
// export below has its own record with `destPath` in place of `destDir`.
const form::Record<GitRevisionExportOut>& form_record(std::type_identity<GitRevisionExportOut>) {
    static const form::Record<GitRevisionExportOut> r{
        "GitRevisionExportOut",
        {
            form::required<&GitRevisionExportOut::dest_dir>("destDir"),
            form::required<&GitRevisionExportOut::file_count>("fileCount"),
        }};
    return r;
}

// The key is `destPath` here and `destDir` above, so the two results can't be read through one
// another's table.
const form::Record<GitRevisionExportFileOut>& form_record(std::type_identity<GitRevisionExportFileOut>) {
    static const form::Record<GitRevisionExportFileOut> r{
        "GitRevisionExportFileOut",
        {
            form::required<&GitRevisionExportFileOut::dest_path>("destPath"),
        }};
    return r;
}

// `branch` is optional but, unlike in `GitStatusDetailOut`, has no `omit_empty`; `message` and
// `conflictedPaths` do have it and vanish when empty. `no_format` is set on both counters and
// should stay the same on the two.
const form::Record<GitSyncOut>& form_record(std::type_identity<GitSyncOut>) {
    using R = GitSyncOut;
    static const form::Record<R> r{"GitSyncOut",
                                   {
                                       form::required<&R::configured>("configured"),
                                       form::optional<&R::branch>("branch"),
                                       form::required<&R::ahead>("ahead").no_format(),
                                       form::required<&R::behind>("behind").no_format(),
                                       form::required<&R::state>("state"),
                                       form::optional<&R::message>("message").omit_empty(),
                                       form::optional<&R::conflicted_paths>("conflictedPaths").omit_empty(),
                                   }};
    return r;
}

// Has the fields of `GitSyncOut` under the same names, plus `hasTracking`. The tables share no
// code, so a change to a common field has to be made in both. `hasTracking` is defaulted, while
// `ahead`, `behind` and `state` are required.
const form::Record<GitSyncStatusOut>& form_record(std::type_identity<GitSyncStatusOut>) {
    using R = GitSyncStatusOut;
    static const form::Record<R> r{"GitSyncStatusOut",
                                   {
                                       form::required<&R::configured>("configured"),
                                       form::optional<&R::branch>("branch"),
                                       form::required<&R::ahead>("ahead").no_format(),
                                       form::required<&R::behind>("behind").no_format(),
                                       form::defaulted<&R::has_tracking>("hasTracking")
                                           .describe("Whether `refs/remotes/origin/<branch>` exists (local mirror)."),
                                       form::required<&R::state>("state"),
                                       form::optional<&R::message>("message").omit_empty(),
                                       form::optional<&R::conflicted_paths>("conflictedPaths").omit_empty(),
                                   }};
    return r;
}

}  // namespace vnkn_serve::git
