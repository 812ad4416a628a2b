#pragma once
// Cancellation of publish pushes: the service-wide flag the cancel route raises, and the check a
// push makes between its steps.

#include <atomic>

#include "publish/push/push_error.hpp"
#include "vnkn_serve/task_cancel.hpp"

namespace vnkn_serve::publish::push {

// Raised by the cancel route, cleared by every push as it starts: a push running when a cancel
// arrives stops at its next check.
extern std::atomic<bool> PUSH_CANCEL;

// The registry kind of pushes.
inline constexpr std::string_view PUSH_JOB_KIND = "publish_push";

// The answer of a cancelled push: {"aborted", "推送已取消"}.
WorkspaceError push_aborted();

// `push_aborted` once PUSH_CANCEL or the push's own registration flag is raised; the
// flag keeps a cancelled push stopped after a later push cleared PUSH_CANCEL.
PushResult<void> check_cancel(const task_cancel::CancelFlag& cancelled);

}  // namespace vnkn_serve::publish::push
