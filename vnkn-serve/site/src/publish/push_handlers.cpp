/*
 * Runs a publish push as one registered job per folder and answers its cancellation and history
 * routes. A push request passes the session check, takes the job, optionally exports, then pushes.
 * The handler's thread and the client's watch share the registration, whose lock decides whether a
 * leaving client still cancels the job or comes too late.
 */
#include "publish/push_handlers.hpp"

#include <memory>
#include <mutex>

#include "httpd/app_state.hpp"
#include "httpd/pool_work.hpp"
#include "preview/export_job.hpp"
#include "publish/push/history.hpp"
#include "publish/push/push_cancel.hpp"
#include "publish/push/run_push.hpp"
#include "quillo_config/config.hpp"
#include "vnkn_serve/log_channels.hpp"
#include "vnkn_serve/task_cancel.hpp"
#include "workspace/manager_run.hpp"

namespace vnkn_serve::httpd {

namespace push = publish::push;

namespace {

using workspace::WorkspaceError;

// The registration of one push request. Released before the push started (the client left
// during the export, or the request ends early) it cancels the job; once the push started only
// its end releases it, without cancelling.
class PushRegistration {
public:
    // Build this only after try_begin has taken the same kind and key; the guard releases that job
    // when it is dropped.
    explicit PushRegistration(std::string key)
        : guard_(std::make_unique<task_cancel::JobGuard>(std::string(push::PUSH_JOB_KIND), std::move(key))) {}

    void release_unless_pushing() {
        // Declared before the lock, so destroyed after it: the guard's destructor runs with the
        // mutex free.
        std::unique_ptr<task_cancel::JobGuard> released;
        std::lock_guard hold(lock_);
        if (!pushing_) released = std::move(guard_);
    }
    void push_started() {
        std::lock_guard hold(lock_);
        pushing_ = true;
    }
    void push_ended() {
        std::lock_guard hold(lock_);
        // The guard is already gone when the client left just before push_started.
        if (guard_) guard_->disarm();
        guard_.reset();
    }

private:
    std::mutex lock_;
    bool pushing_ = false;
    std::unique_ptr<task_cancel::JobGuard> guard_;
};

// The push request once registered: the export before it when chosen, then the push.
Answer<OkPublishPush, ErrWorkspace> registered_push(const Call& c, push::PublishPushForm& f,
                                                    const task_cancel::CancelFlag& cancelled,
                                                    PushRegistration& registration) {
    // The form's choice wins over the configuration: false in the form with true in the
    // configuration means no export.
    const bool export_first =
        f.export_before_push.value_or(quillo::load_or_default(f.work_dir).config.publish.export_before_push);
    if (export_first) {
        publish_log::emit("── export before push: start ──");
        // This run registers its own watch in place of the one from publish_push. A client leaving
        // now aborts the export, and the error returned here leads publish_push to release the
        // job.
        auto exported = run(c, c.state.workspace->preview_export(f.work_dir), WhenGone::Abort);
        if (!exported) return exported.error();
        if (cancelled->load()) return WorkspaceError{"aborted", "push cancelled"};
        publish_log::emit("── export before push: done ──");
    }
    publish_log::emit("── pushing to remote ──");
    // Must come before run_push, or a client leaving early in the push would still release the
    // job.
    registration.push_started();
    const push::PushRequest request{f.work_dir, f.remote_url.value_or(""), f.auth, f.proxy_url, f.tag, f.message};
    auto work = [&] { return push::run_push(request, cancelled); };
    auto pushed = run_unit(next_task_id(), work);
    registration.push_ended();
    if (!pushed) return WorkspaceError{"publish_push", "join: " + pushed.error().message()};
    return std::move(*pushed);
}

}  // namespace

Answer<OkPublishPush, ErrWorkspace> publish_push(const Call& c, push::PublishPushForm f) {
    // Serves only as the check that the folder is the open workspace; the status itself is not
    // used.
    auto status = run(c, c.state.workspace->publish_serve_status(f.work_dir));
    if (!status) return status.error();
    // Keyed by the canonical folder, so two spellings of one workspace are one push.
    auto canonical = workspace::canonical_work_dir(f.work_dir);
    if (!canonical) return canonical.error();
    auto cancelled = task_cancel::try_begin(push::PUSH_JOB_KIND, *canonical);
    if (!cancelled) return WorkspaceError{"busy", "publish push already in progress"};
    auto registration = std::make_shared<PushRegistration>(*canonical);
    if (c.on_gone) c.on_gone([registration] { registration->release_unless_pushing(); });
    auto answer = registered_push(c, f, *cancelled, *registration);
    // Frees the job after an early return; after a finished push the guard is already empty and
    // nothing happens.
    registration->release_unless_pushing();
    return answer;
}

Answer<OkEmpty, ErrWorkspace> publish_push_cancel(const Call&, PublishWorkDirForm f) {
    push::PUSH_CANCEL.store(true);
    task_cancel::request_cancel_kind(push::PUSH_JOB_KIND);
    // Exports are cancelled too, because the push request may still be in its export step.
    task_cancel::request_cancel(preview::kExportJobKind, f.work_dir);
    task_cancel::request_cancel_kind(preview::kExportJobKind);
    return OkEmpty{};
}

Answer<OkPublishHistory, ErrWorkspace> publish_history(const Call&, PublishHistoryForm f) {
    return push::push_history(f.work_dir);
}

}  // namespace vnkn_serve::httpd
