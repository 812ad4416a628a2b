/*
 * Runs a full sync or a fetch alone against the remote origin, and reports how the local branch
 * stands against it. The public sync and fetch both pass through run_logged, which opens a log
 * session, calls run and logs the result or the error. Inside run the order matters: a merge left
 * open is settled first, then come fetch, merge, LFS upload and push, each starting only if the
 * steps before it left no error or conflict. Conflicts and a missing remote come back as ordinary
 * results with a state, not as errors. sync_status answers from the local repository without
 * fetching.
 */
#include "vnkn_serve/git/sync.hpp"

#include <fmt/format.h>

#include "base/url/redact.hpp"

#include "http_transport.hpp"
#include "remote_internal.hpp"
#include "sync_internal.hpp"
#include "sync_merge.hpp"
#include "vnkn_serve/git/conflict.hpp"
#include "lfs.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/log_channels.hpp"
#include "vnkn_serve/support_log.hpp"

namespace vnkn_serve::git::sync {
namespace fsys = std::filesystem;
using support_log::append_line;

namespace {

// Caps the log, not the result: with 23 conflicted paths, 20 are logged, then "… and 3 more",
// while the caller still gets all 23.
constexpr size_t CONFLICT_LINES = 20;

// Fetch leaves run right after the ahead and behind counts; Sync also settles an open merge
// beforehand, and merges and pushes afterwards.
enum class Mode { Sync, Fetch };

// Taken by value so that the strings and paths can be moved out. The fields are matched by
// position, so their order must follow the declaration of GitSyncOut; the boolean between behind
// and state is not carried over.
GitSyncOut from_status(GitSyncStatusOut s) {
    return GitSyncOut{s.configured,         std::move(s.branch),          s.ahead, s.behind, std::move(s.state),
                      std::move(s.message), std::move(s.conflicted_paths)};
}

// Handles the three states that run returns, for fetches as well as syncs; failures are logged by
// run_logged instead.
void emit_sync_outcome(const GitSyncOut& out) {
    if (out.state == "ok") {
        git_log::emit(fmt::format("Sync ok · ahead {} · behind {}", out.ahead, out.behind));
        std::string detail = fmt::format("ahead={} behind={}", out.ahead, out.behind);
        append_line("ops", "git sync ok", detail);
        append_line("git", "sync ok", detail);
    } else if (out.state == "idle") {
        git_log::emit("Sync skipped: " + out.message.value_or("remote not configured"));
    } else if (out.state == "conflict") {
        git_log::emit("Sync stopped: conflicts to resolve");
        // The path list is optional, and a conflict without one is logged as 0 paths.
        size_t total = out.conflicted_paths ? out.conflicted_paths->size() : 0;
        for (size_t i = 0; i < total && i < CONFLICT_LINES; ++i)
            git_log::emit("  conflict: " + (*out.conflicted_paths)[i]);
        if (total > CONFLICT_LINES) git_log::emit(fmt::format("  … and {} more", total - CONFLICT_LINES));
        append_line("warn", "git sync conflict", fmt::format("paths={}", total));
    }
}

// The URL for LFS: the origin's current one, else the one established before.
std::optional<std::string> lfs_url(const Repository& repo, const std::optional<std::string>& established) {
    // An error while looking up origin is not reported here: like a missing origin or one without
    // a URL, it leads to the established URL.
    if (auto origin = remote::find_origin(repo); origin && *origin)
        if (auto url = remote::remote_url(origin->value().get())) return url;
    return established;
}

// Keeps a failed lookup apart from a lookup that finds no origin: the first passes its own error
// on, the second becomes "no_remote".
Result<RemotePtr> require_origin(const Repository& repo) {
    auto origin = remote::find_origin(repo);
    if (!origin) return std::unexpected(origin.error());
    if (!*origin) return fs::fs_fail("no_remote", "remote origin not configured");
    return std::move(**origin);
}

// Overwrites whatever state build_status chose with "ok", unless it is "conflict" and the caller
// keeps that. Fetch passes false, so a fetch amid unresolved conflicts still reports "ok", with
// the conflicted paths left in the result. The message is dropped either way.
GitSyncOut finish(Result<GitSyncStatusOut> status, bool keep_conflict_state) {
    GitSyncOut out = from_status(std::move(*status));
    if (!(keep_conflict_state && out.state == "conflict")) out.state = "ok";
    out.message.reset();
    return out;
}

// The steps themselves, without the session logging. Errors return at once, and work done by
// earlier steps, such as a finished fetch or merge, is not undone.
Result<GitSyncOut> run(Mode mode, const fsys::path& work_dir, const std::optional<std::string>& remote_url,
                       const std::optional<std::string>& branch_in, const remote::GitRemoteAuth& auth,
                       const std::optional<std::string>& proxy_url) {
    if (!repo::is_repo(work_dir)) return fs::fs_fail("not_repo", "not a git repository");
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    const std::string branch = resolve_branch(*repo, branch_in);
    auto url = ensure_remote_url(*repo, remote_url);
    if (!url) return std::unexpected(url.error());
    // Having no remote is a normal outcome, "idle", so that callers need not treat an unconfigured
    // repository as a failure.
    if (!*url && !remote::remote_configured(*repo))
        return GitSyncOut{false, branch, 0, 0, "idle", std::string("remote not configured"), std::nullopt};
    // The URL may carry credentials, so only its redacted form goes to the log.
    std::string shown = *url ? base::url::redacted(**url) : std::string("(origin)");
    git_log::emit(fmt::format("{} branch {} · {}", mode == Mode::Sync ? "Syncing" : "Fetching", branch, shown));

    if (mode == Mode::Sync) {
        // Must come before complete_merge_if_ready: it can write the MERGE_HEAD that an
        // interrupted merge had not yet got, without which git does not see a merge in progress.
        if (auto taken_up = take_up_stopped_merge(*repo); !taken_up) return std::unexpected(taken_up.error());
        auto completed = conflict::complete_merge_if_ready(*repo);
        if (!completed) return std::unexpected(completed.error());
        if (*completed) {
            git_log::emit("Completing merge…");
        } else {
            // No merge was completed, so either none is open or conflicts remain. Conflicts end
            // the sync before any network access.
            auto conflicted = conflict::list_conflicted_paths(*repo);
            if (!conflicted) return std::unexpected(conflicted.error());
            if (!conflicted->empty()) {
                // Nothing has been fetched or counted at this point, hence the zeros for ahead and
                // behind.
                auto status = build_status(*repo, true, branch, 0, 0);
                if (!status) return std::unexpected(status.error());
                GitSyncOut out = from_status(std::move(*status));
                out.state = "conflict";
                out.message = "resolve conflicts before syncing";
                return out;
            }
        }
    }

    auto origin = require_origin(*repo);
    if (!origin) return std::unexpected(origin.error());
    if (auto ok = do_fetch(*repo, origin->get(), auth, branch, proxy_url); !ok) return std::unexpected(ok.error());
    // The pair holds ahead first and behind second.
    auto counts = graph_ahead_behind(*repo, branch);
    if (!counts) return std::unexpected(counts.error());
    git_log::emit(fmt::format("After fetch · ahead {} · behind {}", counts->first, counts->second));
    if (mode == Mode::Fetch) return finish(build_status(*repo, true, branch, counts->first, counts->second), false);

    // Only a branch that is behind needs a merge; one that is merely ahead goes straight on to the
    // push.
    if (counts->second > 0) {
        git_log::emit("Merging remote changes…");
        git_reference* raw_ref = nullptr;
        if (int rc = git_reference_lookup(&raw_ref, repo->get(), ("refs/remotes/origin/" + branch).c_str()); rc < 0)
            return std::unexpected(git_err(rc));
        // Owns the reference from here on, so the early returns below release it.
        ReferencePtr tracking(raw_ref);
        git_annotated_commit* raw_fetched = nullptr;
        if (int rc = git_annotated_commit_from_ref(&raw_fetched, repo->get(), raw_ref); rc < 0)
            return std::unexpected(git_err(rc));
        std::unique_ptr<git_annotated_commit, void (*)(git_annotated_commit*)> fetched(raw_fetched,
                                                                                       git_annotated_commit_free);
        if (auto ok = merge_fetch(*repo, branch, fetched.get()); !ok) return std::unexpected(ok.error());
        // The merge changes the distance: 2 ahead and 3 behind becomes 3 ahead and 0 behind once a
        // merge commit joins the two sides.
        counts = graph_ahead_behind(*repo, branch);
        if (!counts) return std::unexpected(counts.error());
        // A failed smudge is only logged. The merge is already done, and the sync carries on to
        // the push.
        if (auto lfs = lfs_url(*repo, *url))
            if (auto ok = lfs::smudge_workdir(work_dir, *lfs, auth, http_transport::configured_limits()); !ok)
                git_log::emit("LFS smudge warn: " + ok.error().message);
    }
    // Asked even when nothing was merged just now, so that no push happens while the index holds
    // conflicts.
    auto conflicted = conflict::has_conflicts(*repo);
    if (!conflicted) return std::unexpected(conflicted.error());
    if (*conflicted) {
        auto status = build_status(*repo, true, branch, counts->first, counts->second);
        if (!status) return std::unexpected(status.error());
        GitSyncOut out = from_status(std::move(*status));
        out.state = "conflict";
        out.message = "merge produced conflicts";
        return out;
    }
    // Still behind with nothing of our own to send, so the push is skipped. A branch at 0 ahead
    // and 0 behind does not stop here and goes through the upload and push.
    if (counts->first == 0 && counts->second > 0) {
        auto status = build_status(*repo, true, branch, 0, counts->second);
        if (!status) return std::unexpected(status.error());
        return finish(std::move(status), true);
    }
    // Looks origin up afresh for the push, replacing the handle that the fetch used.
    origin = require_origin(*repo);
    if (!origin) return std::unexpected(origin.error());
    // LFS objects go up before the commits, since pushed pointers would otherwise name content the
    // server does not have. Unlike a failed smudge, a failed upload therefore ends the sync.
    if (auto lfs = lfs_url(*repo, *url); lfs && !lfs->empty()) {
        git_log::emit("Uploading LFS objects (if any)…");
        if (auto ok = lfs::flush_pending_uploads(work_dir, *lfs, auth, http_transport::configured_limits()); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = do_push(*repo, origin->get(), auth, branch, proxy_url); !ok) return std::unexpected(ok.error());
    // Counted again so that the result describes the branch after the push, not before it.
    counts = graph_ahead_behind(*repo, branch);
    if (!counts) return std::unexpected(counts.error());
    auto status = build_status(*repo, true, branch, counts->first, counts->second);
    if (!status) return std::unexpected(status.error());
    return finish(std::move(status), true);
}

// Wraps run so that a returned error still reaches end_session, and each session begun is closed
// under the same kind. Missing credentials become a default GitRemoteAuth.
Result<GitSyncOut> run_logged(Mode mode, const fsys::path& work_dir, const std::optional<std::string>& remote_url,
                              const std::optional<std::string>& branch,
                              const std::optional<remote::GitRemoteAuth>& auth,
                              const std::optional<std::string>& proxy_url) {
    ensure_libgit2();
    const std::string_view kind = mode == Mode::Sync ? "sync" : "fetch";
    git_log::begin_session(kind);
    std::string detail = "workDir=" + work_dir.string();
    append_line("ops", fmt::format("git {} start", kind), detail);
    append_line("git", fmt::format("{} start", kind), detail);
    auto result = run(mode, work_dir, remote_url, branch, auth.value_or(remote::GitRemoteAuth{}), proxy_url);
    if (result) {
        emit_sync_outcome(*result);
    } else {
        const auto& e = result.error();
        git_log::emit(fmt::format("{} failed ({}): {}", mode == Mode::Sync ? "Sync" : "Fetch", e.code, e.message));
        std::string fail_detail = fmt::format("code={} msg={}", e.code, e.message);
        append_line("warn", fmt::format("git {} failed", kind), fail_detail);
        append_line("git", fmt::format("{} failed", kind), fail_detail);
    }
    git_log::end_session(kind);
    return result;
}

}  // namespace

// Unresolved conflicts are a successful result with state "conflict", so callers must check the
// state as well as the error.
Result<GitSyncOut> sync(const fsys::path& work_dir, const std::optional<std::string>& remote_url,
                        const std::optional<std::string>& branch, const std::optional<remote::GitRemoteAuth>& auth,
                        const std::optional<std::string>& proxy_url) {
    return run_logged(Mode::Sync, work_dir, remote_url, branch, auth, proxy_url);
}

// Leaves the merge and push steps out, and does not try to complete a merge that is already open.
Result<GitSyncOut> fetch(const fsys::path& work_dir, const std::optional<std::string>& remote_url,
                         const std::optional<std::string>& branch, const std::optional<remote::GitRemoteAuth>& auth,
                         const std::optional<std::string>& proxy_url) {
    return run_logged(Mode::Fetch, work_dir, remote_url, branch, auth, proxy_url);
}

// The credentials are accepted but not used, as nothing here contacts the remote.
Result<GitSyncStatusOut> sync_status(const fsys::path& work_dir, const std::optional<std::string>& remote_url,
                                     const std::optional<std::string>& branch_in,
                                     const std::optional<remote::GitRemoteAuth>&) {
    ensure_libgit2();
    // Unlike run, which fails with "not_repo", this reports a directory that is no repository as
    // idle and unconfigured.
    if (!repo::is_repo(work_dir)) return GitSyncStatusOut{false, std::nullopt, 0, 0, false, "idle", {}, {}};
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    const std::string branch = resolve_branch(*repo, branch_in);
    auto peeked = remote::peek_remote_url(*repo, remote_url);
    if (!peeked) return std::unexpected(peeked.error());
    const bool configured = *peeked ? true : remote::remote_configured(*repo);
    auto conflicted = conflict::list_conflicted_paths(*repo);
    if (!conflicted) return std::unexpected(conflicted.error());
    // Checked before the remote is, so conflicts show up even in a repository without one. The
    // counts are not worked out in that case and stay 0.
    if (!conflicted->empty()) return build_status(*repo, configured, branch, 0, 0);
    if (!configured) return GitSyncStatusOut{false, branch, 0, 0, false, "idle", {}, {}};
    auto counts = graph_ahead_behind(*repo, branch);
    // The failure is recorded with a probe of the repository before it is returned, since the
    // error alone says little about the state that caused it.
    if (!counts) {
        repo::log_repo_probe(*repo, "sync_status_graph", counts.error().message);
        support_log::support_log("git", "sync_status graph fail",
                                 fmt::format("branch={} err={}", branch, counts.error().message));
        return std::unexpected(counts.error());
    }
    return build_status(*repo, true, branch, counts->first, counts->second);
}

}  // namespace vnkn_serve::git::sync
