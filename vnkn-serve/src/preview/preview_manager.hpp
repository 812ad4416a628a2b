#pragma once
// The service's one live preview server: the running server, if any, and the listen address of
// the last one that became ready (the fallback of the next start). At most one server runs.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/async/oneshot.hpp"
#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "base/async/task.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace vnkn_serve::preview {

// One running preview server.
struct PreviewSession {
    std::string listen;
    // "http://" and `listen`.
    std::string url;
    base::async::OneShot shutdown;
    base::async::TaskHandle<void> handle;
    // Keeps the preview log session open while the server runs.
    std::unique_ptr<PreviewSessionGuard> log_guard;
};

class PreviewManager {
public:
    // The running server's listen address and URL, or nothing.
    base::async::Task<std::optional<std::pair<std::string, std::string>>> active_url();

    // Asks the cancellation registry to stop the "export" job of `work_dir` (its normalised text,
    // then its canonical path when it resolves), then every "export" job: any export of the
    // service stops. Needs no open workspace; whether a job ran is not reported.
    static void export_cancel(std::string_view work_dir);

    // Stops the running server, if any: support-log line "preview stopped" with {"listen":"…"},
    // the stop signal, up to three seconds for its task, then an abort. The last listen address
    // stays for a later start. Never fails.
    base::async::Task<void> stop_inner();

private:
    // One permit each, guarding the field below it.
    base::async::Semaphore session_lock_{1};
    std::unique_ptr<PreviewSession> session_;
    base::async::Semaphore last_listen_lock_{1};
    std::optional<std::string> last_listen_;
};

}  // namespace vnkn_serve::preview
