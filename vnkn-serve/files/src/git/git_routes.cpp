#include "git/git_routes.hpp"

#include <fcntl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "base/os/unique_fd.hpp"
#include "git/envelopes.hpp"
#include "httpd/app_state.hpp"
#include "httpd/route_rows.hpp"
#include "quillo_utils/fs_error.hpp"
#include "quillo_utils/os_path.hpp"
#include "vnkn_serve/git/clone.hpp"
#include "vnkn_serve/git/commit.hpp"
#include "vnkn_serve/git/conflict.hpp"
#include "vnkn_serve/git/diff.hpp"
#include "vnkn_serve/git/forms.hpp"
#include "vnkn_serve/git/ignore.hpp"
#include "vnkn_serve/git/records_json.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/git/revision.hpp"
#include "vnkn_serve/git/status.hpp"
#include "vnkn_serve/git/sync.hpp"
#include "vnkn_serve/task_cancel.hpp"

namespace vnkn_serve::httpd {
namespace {

namespace git = vnkn_serve::git;
namespace forms = vnkn_serve::git::forms;

// A work-dir or target folder holding a NUL byte is refused as the file routes refuse it.
template <class F>
fs::FsResult<void> refuse_nul_bytes(const F& f) {
    if constexpr (requires { f.work_dir; }) {
        if (auto whole = fs::refuse_nul_byte(f.work_dir); !whole) return whole;
    }
    if constexpr (requires { f.target_dir; }) return fs::refuse_nul_byte(f.target_dir);
    return {};
}

// The handler behind the refusal of NUL bytes in the form's folders.
template <auto Handler>
auto refusing_nul(const Call& call, typename rows_detail::Signature<decltype(Handler)>::Form f) ->
    typename rows_detail::Signature<decltype(Handler)>::Result {
    if (auto whole = refuse_nul_bytes(f); !whole) return whole.error();
    return Handler(call, std::move(f));
}

// Operations that write a repository's index, branch or checked-out files (sync, fetch, restores,
// staging, discarding, commits, conflict resolutions, untracking ignored files) run one at a time in
// a work dir: a second one waits until the first has ended. So a stage cannot write back an index it
// read before a sync's checkout wrote its own, and neither sync takes the other's half-written
// checkout or merge for one to take up.
template <auto Handler>
auto one_at_a_time(const Call& call, typename rows_detail::Signature<decltype(Handler)>::Form f) ->
    typename rows_detail::Signature<decltype(Handler)>::Result {
    const base::os::UniqueFd dir(::open(f.work_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::optional<fs::WriteTurns::Turn> turn;
    if (dir)
        if (auto taken = call.state.write_turns->take(dir.get(), ".git")) turn.emplace(std::move(*taken));
    return Handler(call, std::move(f));
}

// A job guard shared by the handler and the watch on its client: whichever comes first settles
// the job, the other finds nothing left to do.
class SharedJobGuard {
public:
    SharedJobGuard(std::string kind, std::string id)
        : guard_(std::make_unique<task_cancel::JobGuard>(std::move(kind), std::move(id))) {}

    // Releases the guard armed: the job is cancelled and removed.
    void cancel() {
        std::unique_ptr<task_cancel::JobGuard> released;
        std::lock_guard hold(lock_);
        released = std::move(guard_);
    }
    // Ends the job without cancelling it, unless it was cancelled already.
    void disarm() {
        std::lock_guard hold(lock_);
        if (guard_) guard_->disarm();
        guard_.reset();
    }

private:
    std::mutex lock_;
    std::unique_ptr<task_cancel::JobGuard> guard_;
};

Answer<OkGitStatus, ErrFs> git_status(const Call&, forms::GitWorkDirForm f) { return git::status::status(f.work_dir); }

Answer<OkGitStatusDetail, ErrFs> git_status_detail(const Call&, forms::GitWorkDirForm f) {
    return git::status::status_detail(f.work_dir);
}

Answer<OkEmpty, ErrFs> git_stage(const Call&, forms::GitPathsForm f) {
    if (f.all.value_or(false)) return git::conflict::stage_all(f.work_dir);
    return git::status::stage(f.work_dir, f.paths);
}

Answer<OkEmpty, ErrFs> git_unstage(const Call&, forms::GitPathsForm f) {
    return git::status::unstage(f.work_dir, f.paths);
}

Answer<OkEmpty, ErrFs> git_discard(const Call&, forms::GitPathsForm f) {
    return git::status::discard(f.work_dir, f.paths);
}

Answer<OkGitIgnorePreview, ErrFs> git_ignore_preview(const Call&, forms::GitIgnorePreviewForm f) {
    return git::ignore::ignore_preview(f.work_dir, f.patterns);
}

Answer<OkEmpty, ErrFs> git_ignore(const Call&, forms::GitIgnoreForm f) {
    return git::ignore::ignore_apply(f.work_dir, f.patterns, f.untrack);
}

// The new commit id, as a plain JSON string.
Answer<OkGitText, ErrFs> git_commit(const Call&, forms::GitCommitForm f) {
    return git::commit::commit(f.work_dir, f.message);
}

Answer<OkEmpty, ErrFs> git_init(const Call&, forms::GitInitForm f) {
    return git::repo::init_repo(f.work_dir, f.engine);
}

Answer<OkGitDiff, ErrFs> git_diff(const Call&, forms::GitDiffForm f) { return git::diff::diff(f.work_dir, f.path); }

Answer<OkGitHistory, ErrFs> git_history(const Call&, forms::GitHistoryForm f) {
    return git::revision::history(f.work_dir, f.offset);
}

Answer<OkGitRevisionDiff, ErrFs> git_revision_diff(const Call&, forms::GitRevisionDiffForm f) {
    return git::revision::revision_diff(f.work_dir, f.oid);
}

Answer<OkGitRevisionSeek, ErrFs> git_revision_seek(const Call&, forms::GitRevisionSeekForm f) {
    return git::revision::revision_seek(f.work_dir, f.oid, f.prev.value_or(false));
}

Answer<OkGitConflictRead, ErrFs> git_conflict_read(const Call&, forms::GitConflictReadForm f) {
    return git::conflict::conflict_read(f.work_dir, f.path);
}

Answer<OkEmpty, ErrFs> git_conflict_resolve(const Call&, forms::GitConflictResolveForm f) {
    return git::conflict::conflict_resolve(f.work_dir, f.path, f.content);
}

Answer<OkGitRevisionExport, ErrFs> git_revision_export(const Call&, forms::GitRevisionExportForm f) {
    return git::revision::export_revision(f.work_dir, f.oid, f.dest_dir);
}

Answer<OkGitRevisionExportFile, ErrFs> git_revision_export_file(const Call&, forms::GitRevisionExportFileForm f) {
    return git::revision::export_revision_file(f.work_dir, f.oid, f.path, f.dest_dir, f.overwrite.value_or(false));
}

Answer<OkEmpty, ErrFs> git_revision_restore(const Call&, forms::GitRevisionRestoreForm f) {
    return git::revision::restore_revision(f.work_dir, f.oid);
}

Answer<OkEmpty, ErrFs> git_revision_restore_file(const Call&, forms::GitRevisionRestoreFileForm f) {
    return git::revision::restore_revision_file(f.work_dir, f.oid, f.path, f.force.value_or(false));
}

Answer<OkGitTag, ErrFs> git_tag(const Call&, forms::GitTagForm f) {
    return git::conflict::tag(f.work_dir, f.oid, f.tag, f.memo);
}

Answer<OkGitClone, ErrFs> git_clone(const Call& call, forms::GitCloneForm f) {
    const std::string job_id = os_path::normalize_os_path(f.target_dir);
    auto flag = task_cancel::try_begin(git::repo::CLONE_JOB_KIND, job_id);
    if (!flag) return fs::FsError{"busy", "clone already in progress for this target"};
    // Released armed (the client went away, or the clone stopped on a fault) it cancels the
    // job and removes it; the clone stops at its next progress check.
    auto guard = std::make_shared<SharedJobGuard>(std::string(git::repo::CLONE_JOB_KIND), job_id);
    if (call.on_gone) call.on_gone([guard] { guard->cancel(); });
    auto cloned = git::repo::clone_repo_with_flag(f.url, f.target_dir, f.auth, f.proxy_url, *flag);
    guard->disarm();
    return cloned;
}

Answer<OkEmpty, ErrFs> git_clone_cancel(const Call&, forms::GitCloneCancelForm f) {
    git::repo::clone_cancel(f.target_dir);
    return OkEmpty{};
}

Answer<OkGitSync, ErrFs> git_sync(const Call&, forms::GitSyncForm f) {
    return git::sync::sync(f.work_dir, f.remote_url, f.branch, f.auth, f.proxy_url);
}

Answer<OkGitSync, ErrFs> git_fetch(const Call&, forms::GitSyncForm f) {
    return git::sync::fetch(f.work_dir, f.remote_url, f.branch, f.auth, f.proxy_url);
}

Answer<OkGitSyncStatus, ErrFs> git_sync_status(const Call&, forms::GitSyncForm f) {
    return git::sync::sync_status(f.work_dir, f.remote_url, f.branch, f.auth);
}

}  // namespace

std::vector<Route> git_routes() {
    return {
        post<&refusing_nul<&git_status>>("/git/status", "git_status"),
        post<&refusing_nul<&git_status_detail>>("/git/status_detail", "git_status_detail"),
        post<&refusing_nul<&one_at_a_time<&git_stage>>>("/git/stage", "git_stage"),
        post<&refusing_nul<&one_at_a_time<&git_unstage>>>("/git/unstage", "git_unstage"),
        post<&refusing_nul<&one_at_a_time<&git_discard>>>("/git/discard", "git_discard"),
        post<&refusing_nul<&git_ignore_preview>>("/git/ignore/preview", "git_ignore_preview"),
        post<&refusing_nul<&one_at_a_time<&git_ignore>>>("/git/ignore", "git_ignore"),
        post<&refusing_nul<&one_at_a_time<&git_commit>>>("/git/commit", "git_commit"),
        post<&refusing_nul<&git_init>>("/git/init", "git_init"),
        post<&refusing_nul<&git_clone>>("/git/clone", "git_clone"),
        post<&refusing_nul<&git_clone_cancel>>("/git/clone/cancel", "git_clone_cancel"),
        post<&refusing_nul<&git_diff>>("/git/diff", "git_diff"),
        post<&refusing_nul<&git_history>>("/git/history", "git_history"),
        post<&refusing_nul<&git_revision_diff>>("/git/revision/diff", "git_revision_diff"),
        post<&refusing_nul<&git_revision_seek>>("/git/revision/seek", "git_revision_seek"),
        post<&refusing_nul<&git_revision_export>>("/git/revision/export", "git_revision_export"),
        post<&refusing_nul<&git_revision_export_file>>("/git/revision/export_file", "git_revision_export_file"),
        post<&refusing_nul<&one_at_a_time<&git_revision_restore>>>("/git/revision/restore", "git_revision_restore"),
        post<&refusing_nul<&one_at_a_time<&git_revision_restore_file>>>("/git/revision/restore_file", "git_revision_restore_file"),
        post<&refusing_nul<&git_sync_status>>("/git/sync/status", "git_sync_status"),
        post<&refusing_nul<&one_at_a_time<&git_sync>>>("/git/sync", "git_sync"),
        post<&refusing_nul<&one_at_a_time<&git_fetch>>>("/git/fetch", "git_fetch"),
        post<&refusing_nul<&git_tag>>("/git/tag", "git_tag"),
        post<&refusing_nul<&git_conflict_read>>("/git/conflict/read", "git_conflict_read"),
        post<&refusing_nul<&one_at_a_time<&git_conflict_resolve>>>("/git/conflict/resolve", "git_conflict_resolve"),
    };
}

}  // namespace vnkn_serve::httpd
