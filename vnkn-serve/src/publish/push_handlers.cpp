/*
 * Answers the push cancel and the publish history; cancelling works through a shared flag and the
 * job registry and reports no outcome.
 */
#include "publish/push_handlers.hpp"

#include "publish/push/history.hpp"
#include "publish/push/push_cancel.hpp"
#include "vnkn_serve/task_cancel.hpp"

namespace vnkn_serve::httpd {

namespace push = publish::push;

namespace {

constexpr std::string_view EXPORT_JOB_KIND = "export";

}  // namespace

Answer<OkEmpty, ErrWorkspace> publish_push_cancel(const Call&, PublishWorkDirForm f) {
    push::PUSH_CANCEL.store(true);
    task_cancel::request_cancel_kind(push::PUSH_JOB_KIND);
    // Exports are cancelled too, this folder's job first and then the whole kind, so exports of
    // other folders are asked to stop as well.
    task_cancel::request_cancel(EXPORT_JOB_KIND, f.work_dir);
    task_cancel::request_cancel_kind(EXPORT_JOB_KIND);
    return OkEmpty{};
}

Answer<OkPublishHistory, ErrWorkspace> publish_history(const Call&, PublishHistoryForm f) {
    return push::push_history(f.work_dir);
}

}  // namespace vnkn_serve::httpd
