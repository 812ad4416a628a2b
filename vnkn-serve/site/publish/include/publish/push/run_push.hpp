#pragma once
// Publish push: the exported site of a workspace (its dist folder) published as the content of
// one branch of a git remote. Each push clones the remote afresh into a folder of its own under
// `__vantle/cache/publish-push`, prepares the publish branch there, mirrors the dist folder into
// the configured sub-folder, commits when anything changed, tags when asked, uploads pending LFS
// objects and pushes; the folder is removed whatever the outcome. Every outcome after the folder
// exists, a cancellation aside, becomes a row of the publish history. Progress lines go to the
// publish log channel ("push" session). Blocking.

#include <optional>
#include <string>

#include "publish/push/push_cancel.hpp"
#include "publish/push/push_error.hpp"
#include "publish/records.hpp"
#include "vnkn_serve/git/remote.hpp"
#include "vnkn_serve/task_cancel.hpp"

namespace vnkn_serve::publish::push {

// What the client asked for; texts are trimmed here (an empty tag or message is none).
struct PushRequest {
    // The workspace folder as the client sent it.
    std::string work_dir;
    std::string remote_url;
    std::optional<git::remote::GitRemoteAuth> auth;
    std::optional<std::string> proxy_url;
    std::optional<std::string> tag;
    std::optional<std::string> message;
};

// `cancelled` is the push's registration flag: raised, it stops the clone in progress and the
// push at its next check, whatever later pushes do to PUSH_CANCEL.
// Failures before the clone ("remote_missing", "publish_push" for a bad `publish.path` or the
// cache folder, the dist checks' codes, "aborted") write no history row.
PushResult<PublishPushOut> run_push(const PushRequest& request, const task_cancel::CancelFlag& cancelled);

}  // namespace vnkn_serve::publish::push
