/*
 * Carries out the steps of a sync with the remote origin: settling the branch and URL, fetching,
 * merging, pushing, and counting commits ahead and behind for the status. merge_fetch takes an
 * already fetched commit and chooses between a fast-forward, a merge commit and a merge with
 * conflicts; each of these passes dirty_would_be_overwritten before a work tree file is written.
 * The first two end in move_branch_to, which writes the files before it moves the branch. Failures
 * come back as values, with dirty_worktree and auth_failed told apart from other git errors. What
 * one step leaves for the next is kept in the repository itself.
 */
#include <chrono>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "base/url/redact.hpp"
#include "pathspec.hpp"
#include "remote_internal.hpp"
#include "repo_internal.hpp"
#include "service_paths.hpp"
#include "sync_internal.hpp"
#include "sync_merge.hpp"
#include "checkout_outcome.hpp"
#include "vnkn_serve/git/conflict.hpp"
#include "lfs.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace vnkn_serve::git::sync {

namespace {

// Least time between two progress lines of a fetch; the line for the last object may come sooner.
constexpr std::int64_t PROGRESS_INTERVAL_MS = 400;

// Commits of the local branch, walked in full.
Result<std::uint64_t> count_commits(const Repository& repo, const git_oid* from) {
    git_revwalk* raw = nullptr;
    if (int rc = git_revwalk_new(&raw, repo.get()); rc < 0) return std::unexpected(git_err(rc));
    RevwalkPtr walk(raw);
    if (int rc = git_revwalk_push(raw, from); rc < 0) return std::unexpected(git_err(rc));
    std::uint64_t n = 0;
    git_oid id;
    for (;;) {
        int rc = git_revwalk_next(&id, raw);
        // The end of the walk is a negative code as well, so it has to be tested before the
        // general error check.
        if (rc == GIT_ITEROVER) break;
        if (rc < 0) return std::unexpected(git_err(rc));
        ++n;
    }
    git_error_clear();
    return n;
}

// Any failed lookup counts as "no such branch", not just a missing one. The libgit2 error is
// cleared so that it can't be mistaken for the cause of a later failure. For GIT_BRANCH_REMOTE the
// name includes the remote, as in "origin/main".
std::optional<ReferencePtr> lookup_branch(const Repository& repo, const std::string& name, git_branch_t type) {
    git_reference* raw = nullptr;
    if (git_branch_lookup(&raw, repo.get(), name.c_str(), type) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    return ReferencePtr(raw);
}

// State of one fetch's progress lines, in milliseconds since `start`. As last_line_ms begins at 0,
// the first line normally waits a full interval too.
struct FetchProgress {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::int64_t last_line_ms = 0;
};

// A remote without a readable URL gets no proxy, since the choice depends on the URL.
std::optional<std::string> proxy_for(git_remote* origin, const std::optional<std::string>& proxy_url) {
    auto url = remote::remote_url(origin);
    if (!url) return std::nullopt;
    return remote::http_proxy_options(*url, proxy_url);
}

// The full name of a local branch's reference, as HEAD is set to it.
std::string branch_name(const git_reference* local) {
    const char* raw = git_reference_name(local);
    return raw && base::text::is_valid_utf8(raw) ? raw : "refs/heads/main";
}

// Whether an uncommitted change touches a path that the incoming commit changes. A file that
// already holds what `outcome` (the tree the sync moves to) has there, or the start of it, with the
// index as it was or as `outcome` has it, is no change of the user's: a sync stopped part way
// through its checkout wrote it.
Status dirty_would_be_overwritten(const Repository& repo, const git_tree* theirs, const CheckoutOutcome* outcome) {
    TreePtr head = repo::head_tree(repo);
    if (!head) {
        // head_tree says only that there is no tree, so HEAD is asked for again to get the reason:
        // a branch without commits, for one, fails here with libgit2's own error. The general
        // message is left for a HEAD that resolves but gives no tree.
        git_reference* raw_head = nullptr;
        int rc = git_repository_head(&raw_head, repo.get());
        if (rc < 0) return std::unexpected(git_err(rc));
        git_reference_free(raw_head);
        return fs::fs_fail("git_error", "HEAD does not point at a commit");
    }
    // The diff runs from HEAD's tree straight to theirs, not from the merge base, so a path that
    // only the local side changed since the base is in the set too.
    git_diff* raw_diff = nullptr;
    if (int rc = git_diff_tree_to_tree(&raw_diff, repo.get(), head.get(), const_cast<git_tree*>(theirs), nullptr);
        rc < 0)
        return std::unexpected(git_err(rc));
    DiffPtr diff(raw_diff);
    std::set<std::string> incoming;
    // Paths go into the set decoded and normalized in the same way as the status paths looked up
    // in it below; if one side changed alone, matches would be missed.
    for (size_t i = 0, n = git_diff_num_deltas(raw_diff); i < n; ++i) {
        const git_diff_delta* d = git_diff_get_delta(raw_diff, i);
        for (const char* p : {d->old_file.path, d->new_file.path})
            if (p) incoming.insert(paths::normalize_rel_path(base::text::from_utf8_lossy(p)));
    }
    git_status_options opts;
    git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION);
    // The default options list untracked and ignored files, which are not looked at here. An
    // untracked file in the way of a fast-forward or a clean merge is left to the safe checkout in
    // move_branch_to, whose refusal gives the same dirty_worktree error.
    opts.flags &= ~static_cast<unsigned>(GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_INCLUDE_IGNORED |
                                         GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS);
    git_status_list* raw_list = nullptr;
    if (int rc = git_status_list_new(&raw_list, repo.get(), &opts); rc < 0) return std::unexpected(git_err(rc));
    StatusListPtr list(raw_list);
    git_index* raw_index = nullptr;
    if (int rc = git_repository_index(&raw_index, repo.get()); rc < 0) return std::unexpected(git_err(rc));
    IndexPtr index(raw_index);
    // A bare repository has no work tree to compare LFS files in.
    const bool lfs_on = lfs::is_enabled_for_repo(repo) && git_repository_workdir(repo.get()) != nullptr;
    const unsigned index_bits = GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_DELETED |
                                GIT_STATUS_INDEX_RENAMED | GIT_STATUS_INDEX_TYPECHANGE;
    const unsigned wt_bits =
        GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE | GIT_STATUS_WT_RENAMED;
    for (size_t i = 0, n = git_status_list_entrycount(raw_list); i < n; ++i) {
        const git_status_entry* e = git_status_byindex(raw_list, i);
        if (e->status & GIT_STATUS_CONFLICTED) continue;
        // A change that is only staged has no index_to_workdir delta, so head_to_index supplies
        // the path then.
        const git_diff_delta* delta = e->index_to_workdir ? e->index_to_workdir : e->head_to_index;
        const char* path = delta ? (delta->new_file.path ? delta->new_file.path : delta->old_file.path) : nullptr;
        if (!path) continue;
        // An LFS file can read as modified although its content is what its pointer stands for;
        // such a file is no local change. A deleted file has no content to compare and goes on to
        // the checks below.
        if (lfs_on && (e->status & GIT_STATUS_WT_MODIFIED) && !(e->status & GIT_STATUS_WT_DELETED) &&
            lfs::worktree_matches_lfs_pointer(repo, repo::work_tree(repo), path))
            continue;
        // Status bits outside the two masks, such as an unreadable file, don't hold up a sync.
        if (!(e->status & (index_bits | wt_bits))) continue;
        // The file must hold what the sync would write, and if the index differs from HEAD, the
        // index entry must be the sync's as well. With only GIT_STATUS_WT_MODIFIED set, `staged`
        // isn't asked and `written` decides alone; with GIT_STATUS_INDEX_MODIFIED set too, both
        // must agree. A null `outcome` turns this exemption off.
        if (outcome && (!(e->status & index_bits) || outcome->staged(raw_index, path)) && outcome->written(path))
            continue;
        // A local change to a path outside the incoming set is no obstacle, so a user can sync
        // with unrelated edits in the work tree.
        if (incoming.contains(paths::normalize_rel_path(base::text::from_utf8_lossy(path))))
            return std::unexpected(dirty_worktree_err());
    }
    return {};
}

}  // namespace

// Shared by the check before a merge and by a refused checkout, so that a caller sees one error
// code for both.
FsError dirty_worktree_err() { return FsError{"dirty_worktree", "Commit local changes before syncing with remote"}; }

// Authentication failures are recognised by the message text alone, so the text of the libgit2
// error or the server's refusal must reach this function unchanged.
FsError map_remote_err(const std::string& message) {
    return FsError{remote::looks_like_auth_failure(message) ? "auth_failed" : "git_error", message};
}

// Either sign is enough: the conflict code, or an error raised by libgit2's checkout. Anything
// else stays a plain git error.
FsError map_checkout_err(const GitError& error) {
    if (error.code == GIT_ECONFLICT || error.klass == GIT_ERROR_CHECKOUT) return dirty_worktree_err();
    return git_err(error);
}

// A blank name counts as none given. The checked-out branch comes next, and "main" when there is
// none to name.
std::string resolve_branch(const Repository& repo, const std::optional<std::string>& branch) {
    if (branch && !base::text::trim(*branch).empty()) return *branch;
    return repo::current_branch(repo).value_or("main");
}

// Returns the URL that origin has afterwards. A given URL is normalized and stored in the remote;
// without one, the stored URL is normalized in place. An empty optional means that no remote is
// set up, which is not an error.
Result<std::optional<std::string>> ensure_remote_url(const Repository& repo, const std::optional<std::string>& url) {
    if (url && !base::text::trim(*url).empty()) {
        std::string normal = remote::normalize_remote_url(base::text::trim(*url));
        if (auto ok = remote::update_remote(repo, normal); !ok) return std::unexpected(ok.error());
        return std::optional<std::string>(normal);
    }
    auto origin = remote::find_origin(repo);
    if (!origin) return std::unexpected(origin.error());
    if (!*origin) return std::optional<std::string>();
    auto stored = remote::remote_url(origin->value().get());
    if (!stored) return std::optional<std::string>();
    std::string normal = remote::normalize_remote_url(*stored);
    // The configuration is written only if normalizing changed something, so repeated syncs leave
    // it alone.
    if (normal != *stored)
        if (auto ok = remote::update_remote(repo, normal); !ok) return std::unexpected(ok.error());
    return std::optional<std::string>(normal);
}

// Returns {ahead, behind} against the remote-tracking branch, without contacting the remote, so
// the numbers are as fresh as the last fetch. With 2 commits only in the local branch and 3 only
// in origin's, the result is {2, 3}.
Result<std::pair<std::uint64_t, std::uint64_t>> graph_ahead_behind(const Repository& repo, const std::string& branch) {
    using Counts = std::pair<std::uint64_t, std::uint64_t>;
    auto local = lookup_branch(repo, branch, GIT_BRANCH_LOCAL);
    if (!local) return Counts{0, 0};
    // The target is null for a symbolic reference, which has no commit id of its own to count
    // from.
    const git_oid* local_id = git_reference_target(local->get());
    if (!local_id) return Counts{0, 0};
    auto upstream = lookup_branch(repo, "origin/" + branch, GIT_BRANCH_REMOTE);
    // With nothing on the remote side every local commit is still to be pushed: a branch of 5
    // commits gives {5, 0}.
    if (!upstream) {
        auto n = count_commits(repo, local_id);
        if (!n) return std::unexpected(n.error());
        return Counts{*n, 0};
    }
    const git_oid* remote_id = git_reference_target(upstream->get());
    if (!remote_id) return Counts{0, 0};
    size_t ahead = 0, behind = 0;
    if (int rc = git_graph_ahead_behind(&ahead, &behind, repo.get(), local_id, remote_id); rc < 0)
        return std::unexpected(git_err(rc));
    return Counts{ahead, behind};
}

// The counts are taken as passed in, while conflicts and tracking are read from the repository
// now. Conflicts win over the other states, so a repository without a configured remote also
// reports "conflict" while any path is unresolved.
Result<GitSyncStatusOut> build_status(const Repository& repo, bool configured, const std::optional<std::string>& branch,
                                      std::uint64_t ahead, std::uint64_t behind) {
    auto conflicted = conflict::list_conflicted_paths(repo);
    if (!conflicted) return std::unexpected(conflicted.error());
    GitSyncStatusOut out;
    out.configured = configured;
    out.branch = branch;
    out.ahead = ahead;
    out.behind = behind;
    if (branch) {
        auto upstream = lookup_branch(repo, "origin/" + *branch, GIT_BRANCH_REMOTE);
        // Only a tracking reference with a commit id counts, the same test that graph_ahead_behind
        // makes before it compares.
        out.has_tracking = upstream && git_reference_target(upstream->get()) != nullptr;
    }
    if (!conflicted->empty()) {
        out.state = "conflict";
        out.conflicted_paths = std::move(*conflicted);
    } else {
        out.state = configured ? "ok" : "idle";
    }
    return out;
}

// Fetches twice: first with the remote's configured refspecs, pruning tracking branches that are
// gone, then with explicit refspecs for this branch and the tags. The second pass is where a
// remote without the branch is noticed and accepted as empty.
Status do_fetch(const Repository& repo, git_remote* origin, const remote::GitRemoteAuth& auth,
                const std::string& branch, const std::optional<std::string>& proxy_url) {
    FetchProgress progress;
    auto callbacks = remote::remote_callbacks(auth);
    // The callback holds a reference to `progress`, which therefore has to outlive the first
    // fetch.
    callbacks->on_transfer([&progress](const git_indexer_progress& stats) {
        std::int64_t now =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - progress.start)
                .count();
        std::int64_t since = std::max<std::int64_t>(0, now - progress.last_line_ms);
        bool done = stats.indexed_objects == stats.total_objects;
        // A line is due 400 ms after the last one, or once all objects are indexed. After a line
        // at 1000 ms, a call at 1250 is silent and one at 1400 prints. Before the totals are known
        // both counters are 0 and would look finished, hence the test for a nonzero count.
        if (!(since >= PROGRESS_INTERVAL_MS || (done && stats.indexed_objects != 0))) return true;
        progress.last_line_ms = now;
        if (stats.total_objects != 0)
            git_log::emit(fmt::format("Fetching objects {}/{} ({} bytes)", stats.received_objects, stats.total_objects,
                                      stats.received_bytes));
        else if (stats.received_bytes != 0)
            git_log::emit(fmt::format("Receiving… ({} bytes)", stats.received_bytes));
        return true;
    });
    git_fetch_options first;
    git_fetch_options_init(&first, GIT_FETCH_OPTIONS_VERSION);
    callbacks->apply(first.callbacks);
    first.prune = GIT_FETCH_PRUNE;
    first.download_tags = GIT_REMOTE_DOWNLOAD_TAGS_ALL;
    auto proxy = proxy_for(origin, proxy_url);
    if (proxy) {
        remote::apply_proxy(first.proxy_opts, *proxy);
        git_log::emit("HTTPS proxy: " + base::url::redacted(*proxy));
    }
    git_log::emit(fmt::format("Fetching origin/{} + tags…", branch));
    // Null refspecs make libgit2 use those configured for the remote.
    if (int rc = git_remote_fetch(origin, nullptr, &first, nullptr); rc < 0)
        return std::unexpected(map_remote_err(take_git_error(rc).message));

    // These callbacks have no transfer handler, so the second pass prints no progress.
    auto second_callbacks = remote::remote_callbacks(auth);
    git_fetch_options second;
    git_fetch_options_init(&second, GIT_FETCH_OPTIONS_VERSION);
    second_callbacks->apply(second.callbacks);
    second.download_tags = GIT_REMOTE_DOWNLOAD_TAGS_ALL;
    if (proxy) remote::apply_proxy(second.proxy_opts, *proxy);
    std::string branch_spec = fmt::format("refs/heads/{}:refs/remotes/origin/{}", branch, branch);
    std::string tags_spec = "refs/tags/*:refs/tags/*";
    // git_strarray takes plain char pointers and copies nothing, so both strings must live until
    // the fetch returns.
    char* specs[] = {branch_spec.data(), tags_spec.data()};
    git_strarray refspecs{specs, 2};
    if (int rc = git_remote_fetch(origin, &refspecs, &second, nullptr); rc < 0) {
        std::string message = take_git_error(rc).message;
        std::string lower = base::text::ascii_lowercase(message);
        // A missing branch is told from a real failure by fragments of the lowercased message. It
        // counts as success, so that a first push to an empty remote can follow; other messages
        // end the fetch.
        bool missing = false;
        for (std::string_view fragment : {"couldn't find remote ref", "not found", "does not have", "no matching"})
            if (lower.find(fragment) != std::string::npos) missing = true;
        if (!missing) return std::unexpected(map_remote_err(message));
        git_log::emit(fmt::format("Remote has no {} (or tags) yet — treating as empty upstream", branch));
        (void)remote::clear_remote_tracking_branches(repo, remote::ORIGIN);
    }
    git_log::emit("Fetch done");
    return {};
}

// Checks out the tree of `target` and then moves the branch `local` to it, so that a sync stopped
// part way (killed, or refused by a file in the way) leaves the branch, the index and the files it
// had not reached as they were; the next sync takes the files already written as its own.
Status move_branch_to(const Repository& repo, git_reference* local, const git_commit* target,
                      const std::string& message) {
    auto tree = repo::tree_of(target);
    if (!tree) return std::unexpected(tree.error());
    // A safe checkout refuses a file that differs from both HEAD and the target, so one that a
    // stopped sync left half written is dealt with first. Without a HEAD tree there is nothing to
    // compare with, and the step is left out.
    if (TreePtr head = repo::head_tree(repo))
        if (auto dropped = CheckoutOutcome::of_tree(repo, tree->get()).drop_partly_written(head.get()); !dropped)
            return dropped;
    git_checkout_options opts;
    git_checkout_options_init(&opts, GIT_CHECKOUT_OPTIONS_VERSION);
    // GIT_CHECKOUT_SAFE keeps local edits by refusing to overwrite them, and
    // GIT_CHECKOUT_RECREATE_MISSING writes files that are absent from the work tree. The checkout
    // measures local edits against HEAD, another reason to move the branch only afterwards: with
    // HEAD already at `target`, the old files would look edited.
    opts.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_RECREATE_MISSING;
    if (int rc = git_checkout_tree(repo.get(), reinterpret_cast<const git_object*>(tree->get()), &opts); rc < 0)
        return std::unexpected(map_checkout_err(take_git_error(rc)));
    // libgit2 refuses this if the branch was changed since `local` was read, so a commit made in
    // the meantime isn't dropped. `local` itself keeps the old target; its name stays right for
    // the next call.
    git_reference* raw_moved = nullptr;
    if (int rc = git_reference_set_target(&raw_moved, local, git_commit_id(target), message.c_str()); rc < 0)
        return std::unexpected(git_err(rc));
    ReferencePtr moved(raw_moved);
    if (int rc = git_repository_set_head(repo.get(), branch_name(local).c_str()); rc < 0)
        return std::unexpected(git_err(rc));
    return {};
}

// Brings the fetched commit into `branch`. The analysis weighs it against HEAD, so HEAD is
// expected to be on that branch. If history already contains the commit, nothing is written and
// the result is success.
Status merge_fetch(const Repository& repo, const std::string& branch, const git_annotated_commit* fetched) {
    auto theirs = repo::lookup_commit(repo, git_annotated_commit_id(fetched));
    if (!theirs) return std::unexpected(theirs.error());
    auto theirs_tree = repo::tree_of(theirs->get());
    if (!theirs_tree) return std::unexpected(theirs_tree.error());
    git_merge_analysis_t analysis;
    git_merge_preference_t preference;
    const git_annotated_commit* heads[] = {fetched};
    if (int rc = git_merge_analysis(&analysis, &preference, repo.get(), heads, 1); rc < 0)
        return std::unexpected(git_err(rc));
    git_reference* raw = nullptr;
    if (int rc = git_reference_lookup(&raw, repo.get(), ("refs/heads/" + branch).c_str()); rc < 0)
        return std::unexpected(git_err(rc));
    ReferencePtr local(raw);
    // This has to be tested before GIT_MERGE_ANALYSIS_NORMAL, because libgit2 sets both bits when
    // a fast-forward is possible.
    if (analysis & GIT_MERGE_ANALYSIS_FASTFORWARD) {
        const CheckoutOutcome outcome = CheckoutOutcome::of_tree(repo, theirs_tree->get());
        if (auto ok = dirty_would_be_overwritten(repo, theirs_tree->get(), &outcome); !ok) return ok;
        return move_branch_to(repo, raw, theirs->get(),
                              fmt::format("Fast-Forward: Setting {} to id: {}", branch_name(raw),
                                          repo::oid_text(git_commit_id(theirs->get()))));
    }
    // What remains without the normal bit is a branch that is up to date.
    if (!(analysis & GIT_MERGE_ANALYSIS_NORMAL)) return {};
    auto ours = repo::lookup_commit(repo, git_reference_target(raw));
    if (!ours) return std::unexpected(ours.error());
    git_merge_options merge_opts;
    git_merge_options_init(&merge_opts, GIT_MERGE_OPTIONS_VERSION);
    git_index* raw_merged = nullptr;
    // The merge happens in memory: `raw_merged` is a separate index, and neither the repository's
    // index nor the work tree has changed yet.
    if (int rc = git_merge_commits(&raw_merged, repo.get(), ours->get(), theirs->get(), &merge_opts); rc < 0)
        return std::unexpected(git_err(rc));
    IndexPtr merged(raw_merged);
    if (!git_index_has_conflicts(raw_merged)) {
        // A clean merge is committed before its files are written, and the branch moves last.
        git_oid tree_id;
        if (int rc = git_index_write_tree_to(&tree_id, raw_merged, repo.get()); rc < 0)
            return std::unexpected(git_err(rc));
        git_tree* raw_tree = nullptr;
        if (int rc = git_tree_lookup(&raw_tree, repo.get(), &tree_id); rc < 0) return std::unexpected(git_err(rc));
        TreePtr tree(raw_tree);
        // The exemption for files of a stopped sync compares with the merged tree, since that is
        // what the checkout writes, while the incoming paths still come from their tree.
        const CheckoutOutcome outcome = CheckoutOutcome::of_tree(repo, raw_tree);
        if (auto ok = dirty_would_be_overwritten(repo, theirs_tree->get(), &outcome); !ok) return ok;
        auto sig = repo::signature(repo);
        if (!sig) return std::unexpected(sig.error());
        const git_commit* parents[2] = {ours->get(), theirs->get()};
        git_oid merge_id;
        // The null reference name creates the commit without moving any branch. If the sync stops
        // before move_branch_to finishes, the commit is just an unreferenced object and the next
        // sync merges again. Ours is the first parent, so first-parent history follows the local
        // branch.
        if (int rc = git_commit_create(&merge_id, repo.get(), nullptr, sig->get(), sig->get(), nullptr,
                                       conflict::kMergeMessage, raw_tree, 2, parents);
            rc < 0)
            return std::unexpected(git_err(rc));
        auto merge = repo::lookup_commit(repo, &merge_id);
        if (!merge) return std::unexpected(merge.error());
        return move_branch_to(repo, raw, merge->get(),
                              fmt::format("commit (merge): {}", conflict::kMergeMessage));
    }
    const std::string their_ref = "refs/remotes/origin/" + branch;
    // The labels become part of the conflict files' text, so the expected outcome and the files
    // written must use the same ones; otherwise the next sync wouldn't know its own files.
    auto labels = merge_labels(repo, ours->get(), theirs->get(), their_ref);
    if (!labels) return std::unexpected(labels.error());
    const CheckoutOutcome outcome = CheckoutOutcome::of_merge(repo, raw_merged, *labels);
    if (auto ok = dirty_would_be_overwritten(repo, theirs_tree->get(), &outcome); !ok) return ok;
    return merge_with_conflicts(repo, ours->get(), theirs->get(), raw_merged, outcome, *labels, their_ref);
}

// Pushes the branch and every local tag in one call. No refspec starts with '+', so nothing is
// forced: a remote branch with commits missing here makes the push fail.
Status do_push(const Repository& repo, git_remote* origin, const remote::GitRemoteAuth& auth, const std::string& branch,
               const std::optional<std::string>& proxy_url) {
    auto callbacks = remote::remote_callbacks(auth);
    git_push_options opts;
    git_push_options_init(&opts, GIT_PUSH_OPTIONS_VERSION);
    callbacks->apply(opts.callbacks);
    auto proxy = proxy_for(origin, proxy_url);
    if (proxy) {
        remote::apply_proxy(opts.proxy_opts, *proxy);
        git_log::emit("HTTPS proxy: " + base::url::redacted(*proxy));
    }
    std::vector<std::string> specs{fmt::format("refs/heads/{}:refs/heads/{}", branch, branch)};
    OwnedStrArray tags;
    if (int rc = git_tag_list(tags.out(), repo.get()); rc < 0) return std::unexpected(git_err(rc));
    // A refspec without a destination pushes to the same name. Branch main with tags v1 and v2
    // gives three specs.
    for (size_t i = 0; i < tags.get().count; ++i) specs.push_back(fmt::format("refs/tags/{}", tags.get().strings[i]));
    if (tags.get().count > 0)
        git_log::emit(fmt::format("Pushing {} + {} tag(s)…", branch, tags.get().count));
    else
        git_log::emit(fmt::format("Pushing {}…", branch));
    Pathspec refspecs(specs);
    // A zero return means only that the exchange worked. The server's refusal of a single
    // reference arrives through the callbacks during the push, so it can be read only after this
    // call.
    if (int rc = git_remote_push(origin, refspecs.get(), &opts); rc < 0)
        return std::unexpected(map_remote_err(take_git_error(rc).message));
    // A refused update is a failed push, not a success.
    if (const auto& rejected = callbacks->push_rejection())
        return std::unexpected(map_remote_err("push rejected: " + *rejected));
    git_log::emit("Push done");
    return {};
}

}  // namespace vnkn_serve::git::sync
