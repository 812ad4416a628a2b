/*
 * Turns each git request into one call on the git modules and the result into a reply. Handlers
 * share one path: with_git_form reads the form and checks its folders, the lambda makes the call,
 * and answer picks the success or the error envelope. git_clone does more, because a clone can be
 * cancelled while it runs: it claims a job for the target folder, then shares a guard with the
 * hook that fires when the client goes away. Whichever side reaches the guard first decides how
 * the job ends.
 */
#include "vnkn_serve/httpd/git_routes.hpp"

#include <memory>
#include <mutex>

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
#include "vnkn_serve/httpd/envelopes.hpp"

namespace vnkn_serve::httpd {
namespace {

namespace git = vnkn_serve::git;
namespace forms = vnkn_serve::git::forms;

// The new commit id, sent as a plain JSON string.
struct CommitIdText {
    std::string id;
};
void write_json(base::json::Writer& w, const CommitIdText& t) { w.string(t.id); }

// Carries the value of a successful call in the reply; the overload below serves calls that yield
// only success or failure.
template <class T>
base::http::Response answer(const git::Result<T>& r) {
    if (!r) return err_fs(r.error());
    return ok_data(*r);
}

base::http::Response answer(const git::Status& r) { return r ? ok_empty() : err_fs(r.error()); }

// Reads the form as `with_form` does; a work-dir or target folder holding a NUL byte is refused
// as the file routes refuse it.
template <class F, class Fn>
base::http::Response with_git_form(const Call& call, Fn&& fn) {
    return with_form<F>(call, [&fn](F f) {
        // Starts out as success, so a form with neither folder field passes straight on to fn.
        fs::FsResult<void> whole;
        // The requires test is settled at compile time for each form type, which lets one template
        // serve forms with a work_dir, a target_dir or both.
        if constexpr (requires { f.work_dir; }) whole = fs::refuse_nul_byte(f.work_dir);
        if constexpr (requires { f.target_dir; }) {
            // Checked only while no error is held, so the refusal of work_dir is not overwritten
            // by a good target_dir.
            if (whole) whole = fs::refuse_nul_byte(f.target_dir);
        }
        if (!whole) return err_fs(whole.error());
        // The form is moved only after the checks, as they read its fields.
        return std::forward<Fn>(fn)(std::move(f));
    });
}

// A job guard shared by the handler and the watch on its client: whichever comes first settles
// the job, the other finds nothing left to do.
class SharedJobGuard {
public:
    SharedJobGuard(std::string kind, std::string id)
        : guard_(std::make_unique<task_cancel::JobGuard>(std::move(kind), std::move(id))) {}

    // Releases the guard armed: the job is cancelled and removed.
    void cancel() {
        // Declared before the lock so that it is destroyed after it: the guard's destructor, which
        // cancels the job, then runs with lock_ already released. Swapping these two lines would
        // run it under the lock.
        std::unique_ptr<task_cancel::JobGuard> released;
        std::lock_guard hold(lock_);
        released = std::move(guard_);
    }
    // Ends the job without cancelling it, unless it was cancelled already.
    void disarm() {
        std::lock_guard hold(lock_);
        // An empty guard_ means cancel() came first, and the job is then left as cancelled.
        if (guard_) guard_->disarm();
        guard_.reset();
    }

private:
    std::mutex lock_;
    std::unique_ptr<task_cancel::JobGuard> guard_;
};

}  // namespace

base::http::Response git_status(const Call& call) {
    return with_git_form<forms::GitWorkDirForm>(call, [](forms::GitWorkDirForm f) { return answer(git::status::status(f.work_dir)); });
}

base::http::Response git_status_detail(const Call& call) {
    return with_git_form<forms::GitWorkDirForm>(
        call, [](forms::GitWorkDirForm f) { return answer(git::status::status_detail(f.work_dir)); });
}

base::http::Response git_stage(const Call& call) {
    return with_git_form<forms::GitPathsForm>(call, [](forms::GitPathsForm f) {
        // With all set, the paths in the form are ignored; an absent all counts as false and
        // stages just the listed paths.
        if (f.all.value_or(false)) return answer(git::conflict::stage_all(f.work_dir));
        return answer(git::status::stage(f.work_dir, f.paths));
    });
}

base::http::Response git_unstage(const Call& call) {
    return with_git_form<forms::GitPathsForm>(
        call, [](forms::GitPathsForm f) { return answer(git::status::unstage(f.work_dir, f.paths)); });
}

base::http::Response git_discard(const Call& call) {
    return with_git_form<forms::GitPathsForm>(
        call, [](forms::GitPathsForm f) { return answer(git::status::discard(f.work_dir, f.paths)); });
}

base::http::Response git_ignore_preview(const Call& call) {
    return with_git_form<forms::GitIgnorePreviewForm>(call, [](forms::GitIgnorePreviewForm f) {
        return answer(git::ignore::ignore_preview(f.work_dir, f.patterns));
    });
}

base::http::Response git_ignore(const Call& call) {
    return with_git_form<forms::GitIgnoreForm>(call, [](forms::GitIgnoreForm f) {
        return answer(git::ignore::ignore_apply(f.work_dir, f.patterns, f.untrack));
    });
}

base::http::Response git_commit(const Call& call) {
    return with_git_form<forms::GitCommitForm>(call, [](forms::GitCommitForm f) {
        // Not passed through answer, because the id has to be wrapped in CommitIdText to be
        // written as a bare string.
        auto id = git::commit::commit(f.work_dir, f.message);
        if (!id) return err_fs(id.error());
        return ok_data(CommitIdText{std::move(*id)});
    });
}

base::http::Response git_init(const Call& call) {
    return with_git_form<forms::GitInitForm>(
        call, [](forms::GitInitForm f) { return answer(git::repo::init_repo(f.work_dir, f.engine)); });
}

base::http::Response git_diff(const Call& call) {
    return with_git_form<forms::GitDiffForm>(call, [](forms::GitDiffForm f) { return answer(git::diff::diff(f.work_dir, f.path)); });
}

base::http::Response git_history(const Call& call) {
    return with_git_form<forms::GitHistoryForm>(
        call, [](forms::GitHistoryForm f) { return answer(git::revision::history(f.work_dir, f.offset)); });
}

base::http::Response git_revision_diff(const Call& call) {
    return with_git_form<forms::GitRevisionDiffForm>(
        call, [](forms::GitRevisionDiffForm f) { return answer(git::revision::revision_diff(f.work_dir, f.oid)); });
}

base::http::Response git_revision_seek(const Call& call) {
    return with_git_form<forms::GitRevisionSeekForm>(call, [](forms::GitRevisionSeekForm f) {
        // Without prev in the form the seek is made with prev as false.
        return answer(git::revision::revision_seek(f.work_dir, f.oid, f.prev.value_or(false)));
    });
}

base::http::Response git_conflict_read(const Call& call) {
    return with_git_form<forms::GitConflictReadForm>(
        call, [](forms::GitConflictReadForm f) { return answer(git::conflict::conflict_read(f.work_dir, f.path)); });
}

base::http::Response git_conflict_resolve(const Call& call) {
    return with_git_form<forms::GitConflictResolveForm>(call, [](forms::GitConflictResolveForm f) {
        return answer(git::conflict::conflict_resolve(f.work_dir, f.path, f.content));
    });
}

base::http::Response git_revision_export(const Call& call) {
    return with_git_form<forms::GitRevisionExportForm>(call, [](forms::GitRevisionExportForm f) {
        return answer(git::revision::export_revision(f.work_dir, f.oid, f.dest_dir));
    });
}

base::http::Response git_revision_export_file(const Call& call) {
    return with_git_form<forms::GitRevisionExportFileForm>(call, [](forms::GitRevisionExportFileForm f) {
        // An absent overwrite counts as false, so a client has to ask for it explicitly.
        return answer(git::revision::export_revision_file(f.work_dir, f.oid, f.path, f.dest_dir,
                                                          f.overwrite.value_or(false)));
    });
}

base::http::Response git_revision_restore(const Call& call) {
    return with_git_form<forms::GitRevisionRestoreForm>(
        call, [](forms::GitRevisionRestoreForm f) { return answer(git::revision::restore_revision(f.work_dir, f.oid)); });
}

base::http::Response git_revision_restore_file(const Call& call) {
    return with_git_form<forms::GitRevisionRestoreFileForm>(call, [](forms::GitRevisionRestoreFileForm f) {
        // As with overwrite above, force must be sent as true to take effect.
        return answer(git::revision::restore_revision_file(f.work_dir, f.oid, f.path, f.force.value_or(false)));
    });
}

base::http::Response git_tag(const Call& call) {
    return with_git_form<forms::GitTagForm>(
        call, [](forms::GitTagForm f) { return answer(git::conflict::tag(f.work_dir, f.oid, f.tag, f.memo)); });
}

base::http::Response git_clone(const Call& call) {
    return with_git_form<forms::GitCloneForm>(call, [&call](forms::GitCloneForm f) {
        // The job is keyed by the normalized path, so two spellings that normalize to the same
        // text count as one target and the second request is answered with busy. The clone itself
        // still receives the folder as the client sent it.
        const std::string job_id = os_path::normalize_os_path(f.target_dir);
        // Has to succeed before the guard is made. If a refused request already held a guard for
        // this id, returning here would release it armed and cancel the clone that another request
        // is running.
        auto flag = task_cancel::try_begin(git::repo::CLONE_JOB_KIND, job_id);
        if (!flag) return err_fs(fs::FsError{"busy", "clone already in progress for this target"});
        // Released armed (the client went away, or the clone stopped on a fault) it cancels the
        // job and removes it; the clone stops at its next progress check.
        auto guard = std::make_shared<SharedJobGuard>(std::string(git::repo::CLONE_JOB_KIND), job_id);
        // Set before the clone starts, since the handler is busy inside that call until it ends.
        // The hook keeps its own reference to the guard, so it may fire even after the handler has
        // returned; by then disarm() has emptied the guard and cancel() does nothing.
        if (call.on_gone) call.on_gone([guard] { guard->cancel(); });
        auto cloned = git::repo::clone_repo_with_flag(f.url, f.target_dir, f.auth, f.proxy_url, *flag);
        // Reached when the clone returns, with success or with an error: in both cases the job is
        // over and needs no cancelling. The reply is built from the clone's own result, even if
        // cancel() came first.
        guard->disarm();
        return answer(cloned);
    });
}

base::http::Response git_clone_cancel(const Call& call) {
    return with_git_form<forms::GitCloneCancelForm>(call, [](forms::GitCloneCancelForm f) {
        // The reply is an empty success once this call returns, and says nothing about whether a
        // clone was running.
        git::repo::clone_cancel(f.target_dir);
        return ok_empty();
    });
}

// Sync, fetch and sync status all read the same form and differ in the call they make with it.
base::http::Response git_sync(const Call& call) {
    return with_git_form<forms::GitSyncForm>(call, [](forms::GitSyncForm f) {
        return answer(git::sync::sync(f.work_dir, f.remote_url, f.branch, f.auth, f.proxy_url));
    });
}

base::http::Response git_fetch(const Call& call) {
    return with_git_form<forms::GitSyncForm>(call, [](forms::GitSyncForm f) {
        return answer(git::sync::fetch(f.work_dir, f.remote_url, f.branch, f.auth, f.proxy_url));
    });
}

base::http::Response git_sync_status(const Call& call) {
    return with_git_form<forms::GitSyncForm>(call, [](forms::GitSyncForm f) {
        return answer(git::sync::sync_status(f.work_dir, f.remote_url, f.branch, f.auth));
    });
}

}  // namespace vnkn_serve::httpd
