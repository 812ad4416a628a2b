/*
 * Pairs each request struct with a `form_record` overload whose table ties members to JSON keys.
 * The link between a member such as `work_dir` and its key `workDir` exists only in that table, so
 * a new member is not read until it has an entry there. Entry order is part of the interface,
 * because the array form goes by position: new entries belong at the end. Credentials are nested
 * in the clone and sync forms and have their own log text, which the formatter at the end uses.
 */
#pragma once
// The request forms of the git routes, read straight from JSON by their descriptor tables.
// Keys are matched exactly; optional keys read JSON null as not given; the array form takes the
// values in table order, and the keys after the required ones may be left off its end.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "base/json/form.hpp"
#include "base/text/debug_quote.hpp"

namespace vnkn_serve::git::forms {

namespace form = base::json::form;

// Credentials for a remote: every member optional, but the array form carries all five.
struct GitRemoteAuth {
    std::optional<std::string> mode;
    std::optional<std::string> username;
    // Secret, like the two key members below; log text must go through `debug_text`.
    std::optional<std::string> password;
    std::optional<std::string> ssh_key;
    std::optional<std::string> ssh_key_passphrase;
};

// The argument carries no data and only selects the overload by type. The table is a
// function-local static: built on the first call, safely even from several threads, and the
// returned reference stays valid afterwards. The entries here are `optional` rather than the
// `defaulted` used in the other forms, which is why the array form cannot be cut short.
inline const form::Record<GitRemoteAuth>& form_record(std::type_identity<GitRemoteAuth>) {
    static const form::Record<GitRemoteAuth> record{
        "GitRemoteAuth",
        {
            form::optional<&GitRemoteAuth::mode>("mode").describe(
                "`system` | `password` | `ssh_key` | `https_token` — omit/`system` = try agent / default keys / git "
                "credential"),
            form::optional<&GitRemoteAuth::username>("username"),
            form::optional<&GitRemoteAuth::password>("password"),
            form::optional<&GitRemoteAuth::ssh_key>("sshKey"),
            form::optional<&GitRemoteAuth::ssh_key_passphrase>("sshKeyPassphrase"),
        }};
    return record;
}

// The debug and log form of credentials: the mode and the user name as they are, the password,
// key text and passphrase only as "<redacted>" when given.
inline std::string debug_text(const GitRemoteAuth& auth) {
    // Tells a value that was not given from one that is empty: the first prints `None`, the second
    // `Some` around an empty quoted text.
    auto shown = [](const std::optional<std::string>& v) {
        return v ? "Some(" + base::text::debug_quote(*v) + ")" : std::string("None");
    };
    // Shows only whether a secret was given, not its text or its length; an empty one also prints
    // as redacted.
    auto secret = [](const std::optional<std::string>& v) { return std::string(v ? "Some(<redacted>)" : "None"); };
    // A password without a key ends in `password: Some(<redacted>), ssh_key: None,
    // ssh_key_passphrase: None }`. A new secret member has to go through `secret` here, not
    // `shown`.
    return "GitRemoteAuth { mode: " + shown(auth.mode) + ", username: " + shown(auth.username) +
           ", password: " + secret(auth.password) + ", ssh_key: " + secret(auth.ssh_key) +
           ", ssh_key_passphrase: " + secret(auth.ssh_key_passphrase) + " }";
}

// For requests that need nothing but the folder; the array form is `["/repo"]`.
struct GitWorkDirForm {
    std::string work_dir;
};

// When a record serves as a route's form table, the name given here becomes its component name in
// the API document. Names must therefore be unique, or one schema replaces another.
inline const form::Record<GitWorkDirForm>& form_record(std::type_identity<GitWorkDirForm>) {
    static const form::Record<GitWorkDirForm> record{"GitWorkDirForm",
                                                     {
                                                         form::required<&GitWorkDirForm::work_dir>("workDir"),
                                                     }};
    return record;
}

// Only the folder is required, so a request may arrive with neither paths nor `all`, and the code
// using the form has to cope with an empty list.
struct GitPathsForm {
    std::string work_dir;
    std::vector<std::string> paths;
    // Kept optional so that a key left out can be told from an explicit false.
    std::optional<bool> all;
};

// In the array form `all` comes third, so `["/repo", [], true]` needs the empty list to hold the
// place of `paths`.
inline const form::Record<GitPathsForm>& form_record(std::type_identity<GitPathsForm>) {
    static const form::Record<GitPathsForm> record{
        "GitPathsForm",
        {
            form::required<&GitPathsForm::work_dir>("workDir"),
            form::defaulted<&GitPathsForm::paths>("paths"),
            form::defaulted<&GitPathsForm::all>("all").describe(
                "Stage all tracked/untracked paths (`index.add_all`); ignores `paths` when true."),
        }};
    return record;
}

// Unlike `paths` in `GitPathsForm`, the patterns must be given here.
struct GitIgnorePreviewForm {
    std::string work_dir;
    std::vector<std::string> patterns;
};

inline const form::Record<GitIgnorePreviewForm>& form_record(std::type_identity<GitIgnorePreviewForm>) {
    static const form::Record<GitIgnorePreviewForm> record{
        "GitIgnorePreviewForm",
        {
            form::required<&GitIgnorePreviewForm::work_dir>("workDir"),
            form::required<&GitIgnorePreviewForm::patterns>("patterns"),
        }};
    return record;
}

// Starts with the same two entries as the preview form, so the first two array positions mean the
// same in both.
struct GitIgnoreForm {
    std::string work_dir;
    std::vector<std::string> patterns;
    // A plain bool: when the key is missing the initial false stands, so index entries are dropped
    // only on request.
    bool untrack = false;
};

inline const form::Record<GitIgnoreForm>& form_record(std::type_identity<GitIgnoreForm>) {
    static const form::Record<GitIgnoreForm> record{
        "GitIgnoreForm",
        {
            form::required<&GitIgnoreForm::work_dir>("workDir"),
            form::required<&GitIgnoreForm::patterns>("patterns"),
            form::defaulted<&GitIgnoreForm::untrack>("untrack").describe(
                "When true, drop matching index entries and keep worktree files."),
        }};
    return record;
}

// Both keys must be present, but the table states no rule about the message text itself.
struct GitCommitForm {
    std::string work_dir;
    std::string message;
};

inline const form::Record<GitCommitForm>& form_record(std::type_identity<GitCommitForm>) {
    static const form::Record<GitCommitForm> record{"GitCommitForm",
                                                    {
                                                        form::required<&GitCommitForm::work_dir>("workDir"),
                                                        form::required<&GitCommitForm::message>("message"),
                                                    }};
    return record;
}

// `engine` stays empty when not given, which leaves the choice of a default to the code that reads
// the form.
struct GitInitForm {
    std::string work_dir;
    std::optional<std::string> engine;
};

inline const form::Record<GitInitForm>& form_record(std::type_identity<GitInitForm>) {
    static const form::Record<GitInitForm> record{"GitInitForm",
                                                  {
                                                      form::required<&GitInitForm::work_dir>("workDir"),
                                                      form::defaulted<&GitInitForm::engine>("engine"),
                                                  }};
    return record;
}

// Uses `targetDir` instead of `workDir`, as the folder is where the clone goes and need not hold a
// repository yet.
struct GitCloneForm {
    std::string url;
    std::string target_dir;
    std::optional<GitRemoteAuth> auth;
    std::optional<std::string> proxy_url;
};

// To give a proxy without credentials in the array form, null fills the place of `auth`: `[url,
// targetDir, null, proxyUrl]`.
inline const form::Record<GitCloneForm>& form_record(std::type_identity<GitCloneForm>) {
    static const form::Record<GitCloneForm> record{
        "GitCloneForm",
        {
            form::required<&GitCloneForm::url>("url"),
            form::required<&GitCloneForm::target_dir>("targetDir"),
            form::defaulted<&GitCloneForm::auth>("auth"),
            form::defaulted<&GitCloneForm::proxy_url>("proxyUrl")
                .describe("Optional HTTP(S) proxy for HTTPS remotes only (e.g. `http://127.0.0.1:7890`)."),
        }};
    return record;
}

// A clone is identified by its folder, not by an id, so the client sends the `targetDir` it
// started the clone with.
struct GitCloneCancelForm {
    std::string target_dir;
};

inline const form::Record<GitCloneCancelForm>& form_record(std::type_identity<GitCloneCancelForm>) {
    static const form::Record<GitCloneCancelForm> record{
        "GitCloneCancelForm",
        {
            form::required<&GitCloneCancelForm::target_dir>("targetDir"),
        }};
    return record;
}

// `path` has the same optional type that `diff::diff` takes, so a missing key can be passed on as
// it is.
struct GitDiffForm {
    std::string work_dir;
    std::optional<std::string> path;
};

inline const form::Record<GitDiffForm>& form_record(std::type_identity<GitDiffForm>) {
    static const form::Record<GitDiffForm> record{"GitDiffForm",
                                                  {
                                                      form::required<&GitDiffForm::work_dir>("workDir"),
                                                      form::defaulted<&GitDiffForm::path>("path"),
                                                  }};
    return record;
}

struct GitHistoryForm {
    std::string work_dir;
    // Text, not a number; code that wants to count with it has to parse it first.
    std::optional<std::string> offset;
};

inline const form::Record<GitHistoryForm>& form_record(std::type_identity<GitHistoryForm>) {
    static const form::Record<GitHistoryForm> record{"GitHistoryForm",
                                                     {
                                                         form::required<&GitHistoryForm::work_dir>("workDir"),
                                                         form::defaulted<&GitHistoryForm::offset>("offset"),
                                                     }};
    return record;
}

// `oid` arrives as plain text, and the table does not check that it is a commit id.
struct GitRevisionDiffForm {
    std::string work_dir;
    std::string oid;
};

inline const form::Record<GitRevisionDiffForm>& form_record(std::type_identity<GitRevisionDiffForm>) {
    static const form::Record<GitRevisionDiffForm> record{"GitRevisionDiffForm",
                                                          {
                                                              form::required<&GitRevisionDiffForm::work_dir>("workDir"),
                                                              form::required<&GitRevisionDiffForm::oid>("oid"),
                                                          }};
    return record;
}

// `prev` has three states, not given, false and true, so the reader of the form must decide what
// not given means.
struct GitRevisionSeekForm {
    std::string work_dir;
    std::string oid;
    std::optional<bool> prev;
};

inline const form::Record<GitRevisionSeekForm>& form_record(std::type_identity<GitRevisionSeekForm>) {
    static const form::Record<GitRevisionSeekForm> record{"GitRevisionSeekForm",
                                                          {
                                                              form::required<&GitRevisionSeekForm::work_dir>("workDir"),
                                                              form::required<&GitRevisionSeekForm::oid>("oid"),
                                                              form::defaulted<&GitRevisionSeekForm::prev>("prev"),
                                                          }};
    return record;
}

// The destination is required, so there is no folder that an export falls back to.
struct GitRevisionExportForm {
    std::string work_dir;
    std::string oid;
    std::string dest_dir;
};

inline const form::Record<GitRevisionExportForm>& form_record(std::type_identity<GitRevisionExportForm>) {
    static const form::Record<GitRevisionExportForm> record{
        "GitRevisionExportForm",
        {
            form::required<&GitRevisionExportForm::work_dir>("workDir"),
            form::required<&GitRevisionExportForm::oid>("oid"),
            form::required<&GitRevisionExportForm::dest_dir>("destDir"),
        }};
    return record;
}

// Has `path` in front of `destDir`, so the third array position differs from
// `GitRevisionExportForm`: `[workDir, oid, path, destDir]` here, `[workDir, oid, destDir]` there.
struct GitRevisionExportFileForm {
    std::string work_dir;
    std::string oid;
    std::string path;
    std::string dest_dir;
    // Last in the table, so the array form may leave it off; it is then empty rather than false.
    std::optional<bool> overwrite;
};

inline const form::Record<GitRevisionExportFileForm>& form_record(std::type_identity<GitRevisionExportFileForm>) {
    static const form::Record<GitRevisionExportFileForm> record{
        "GitRevisionExportFileForm",
        {
            form::required<&GitRevisionExportFileForm::work_dir>("workDir"),
            form::required<&GitRevisionExportFileForm::oid>("oid"),
            form::required<&GitRevisionExportFileForm::path>("path"),
            form::required<&GitRevisionExportFileForm::dest_dir>("destDir"),
            form::defaulted<&GitRevisionExportFileForm::overwrite>("overwrite"),
        }};
    return record;
}

// Has the same members as `GitRevisionDiffForm` but stays a type of its own, so that each request
// keeps its own record name and can grow separately.
struct GitRevisionRestoreForm {
    std::string work_dir;
    std::string oid;
};

inline const form::Record<GitRevisionRestoreForm>& form_record(std::type_identity<GitRevisionRestoreForm>) {
    static const form::Record<GitRevisionRestoreForm> record{
        "GitRevisionRestoreForm",
        {
            form::required<&GitRevisionRestoreForm::work_dir>("workDir"),
            form::required<&GitRevisionRestoreForm::oid>("oid"),
        }};
    return record;
}

// Adds a required `path` to the whole-revision form, so a request that forgets it is not taken for
// a restore of everything.
struct GitRevisionRestoreFileForm {
    std::string work_dir;
    std::string oid;
    std::string path;
    // Not given stays distinct from false, so the reader has to treat the empty state on purpose.
    std::optional<bool> force;
};

inline const form::Record<GitRevisionRestoreFileForm>& form_record(std::type_identity<GitRevisionRestoreFileForm>) {
    static const form::Record<GitRevisionRestoreFileForm> record{
        "GitRevisionRestoreFileForm",
        {
            form::required<&GitRevisionRestoreFileForm::work_dir>("workDir"),
            form::required<&GitRevisionRestoreFileForm::oid>("oid"),
            form::required<&GitRevisionRestoreFileForm::path>("path"),
            form::defaulted<&GitRevisionRestoreFileForm::force>("force"),
        }};
    return record;
}

// Everything but the folder may be left out. `auth` and `proxyUrl` carry the same types as in
// `GitCloneForm`, so both forms can feed the same remote code.
struct GitSyncForm {
    std::string work_dir;
    std::optional<std::string> remote_url;
    std::optional<std::string> branch;
    std::optional<GitRemoteAuth> auth;
    std::optional<std::string> proxy_url;
};

// The last four positions can be skipped only from the end: credentials alone are sent as
// `[workDir, null, null, auth]`.
inline const form::Record<GitSyncForm>& form_record(std::type_identity<GitSyncForm>) {
    static const form::Record<GitSyncForm> record{"GitSyncForm",
                                                  {
                                                      form::required<&GitSyncForm::work_dir>("workDir"),
                                                      form::defaulted<&GitSyncForm::remote_url>("remoteUrl"),
                                                      form::defaulted<&GitSyncForm::branch>("branch"),
                                                      form::defaulted<&GitSyncForm::auth>("auth"),
                                                      form::defaulted<&GitSyncForm::proxy_url>("proxyUrl"),
                                                  }};
    return record;
}

// The members line up with the arguments of `conflict::tag`. The commit must be named here,
// whereas `create_tag` accepts a call without one.
struct GitTagForm {
    std::string work_dir;
    std::string oid;
    std::string tag;
    std::optional<std::string> memo;
};

inline const form::Record<GitTagForm>& form_record(std::type_identity<GitTagForm>) {
    static const form::Record<GitTagForm> record{"GitTagForm",
                                                 {
                                                     form::required<&GitTagForm::work_dir>("workDir"),
                                                     form::required<&GitTagForm::oid>("oid"),
                                                     form::required<&GitTagForm::tag>("tag"),
                                                     form::defaulted<&GitTagForm::memo>("memo"),
                                                 }};
    return record;
}

// `path` is required because a read covers one file, as in `conflict_read`.
struct GitConflictReadForm {
    std::string work_dir;
    std::string path;
};

inline const form::Record<GitConflictReadForm>& form_record(std::type_identity<GitConflictReadForm>) {
    static const form::Record<GitConflictReadForm> record{"GitConflictReadForm",
                                                          {
                                                              form::required<&GitConflictReadForm::work_dir>("workDir"),
                                                              form::required<&GitConflictReadForm::path>("path"),
                                                          }};
    return record;
}

struct GitConflictResolveForm {
    std::string work_dir;
    std::string path;
    // The resolved text of the file. Being required, a forgotten key is rejected instead of being
    // taken for an empty file.
    std::string content;
};

// Position matters with three strings in a row: `[workDir, path, content]`. Swapping two entries
// would still parse in the array form, but with the values in the wrong members.
inline const form::Record<GitConflictResolveForm>& form_record(std::type_identity<GitConflictResolveForm>) {
    static const form::Record<GitConflictResolveForm> record{
        "GitConflictResolveForm",
        {
            form::required<&GitConflictResolveForm::work_dir>("workDir"),
            form::required<&GitConflictResolveForm::path>("path"),
            form::required<&GitConflictResolveForm::content>("content"),
        }};
    return record;
}

}  // namespace vnkn_serve::git::forms

// Formatting credentials for a log line goes through the redacting debug form.
template <>
struct fmt::formatter<vnkn_serve::git::forms::GitRemoteAuth> : fmt::formatter<std::string_view> {
    // Inherits the string formatter, so width and alignment apply to the redacted text. The
    // temporary string lives until the call has finished, which keeps the view into it valid.
    auto format(const vnkn_serve::git::forms::GitRemoteAuth& auth, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(debug_text(auth), ctx);
    }
};
