#pragma once
// The service's one live preview server: the running server, if any, and the listen address of
// the last one that became ready (the fallback of the next start). At most one server runs.
//
// A start stops the running server, makes sure the workspace has a theme, chooses the address (the
// requested one, the configured one, the previous one, else 127.0.0.1 from port 10025 up), reloads
// the site, spawns the server and waits until it answers its ping. Its progress goes to the preview
// log channel (session "preview", open while the server runs) and to the support log.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/async/oneshot.hpp"
#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "base/async/task.hpp"
#include "envelopes/workspace_error.hpp"
#include "httpd/site_ports.hpp"
#include "preview/records.hpp"
#include "quillo_utils/fs_error.hpp"
#include "vantle_publish/workspace_host/workspace_host.hpp"
#include "vantle_publish_core/theme/installer.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace vnkn_serve::preview {

// One running preview server. Dropped, it fires its stop signal (the server shuts down gracefully)
// and detaches the task; its log session ends last.
struct PreviewSession {
    std::unique_ptr<PreviewSessionGuard> log_guard;
    std::string listen;
    // Whether `listen` was the configuration's `preview.listen`.
    bool configured;
    // "http://" and `listen`.
    std::string url;
    base::async::OneShot shutdown;
    base::async::TaskHandle<void> handle;

    ~PreviewSession() { shutdown.fire(); }
};

// The waits of the manager.
struct PreviewWaits {
    // For a requested, configured or previous address to become bindable after the stop.
    std::chrono::milliseconds listen_bindable{std::chrono::seconds(3)};
    // For a started server to answer its ping.
    std::chrono::milliseconds ready{std::chrono::seconds(60)};
    // For a stopped server's task before it is aborted.
    std::chrono::milliseconds stop_grace{std::chrono::seconds(3)};
};

// Succeeds once `listen` can be bound (`ensure_listen_bindable`, tried every 50 ms); after `limit`
// one more attempt decides, so an address that does not parse fails after the whole limit.
base::async::Task<fs::FsResult<void>> wait_listen_bindable(std::string listen, std::chrono::milliseconds limit);

class PreviewManager {
public:
    using Host = vantle_publish::workspace_host::WorkspaceHost;
    using StartResult = std::expected<PreviewStartOut, workspace::WorkspaceError>;

    // `io` runs the servers and the theme installs and outlives the manager. Every port a server
    // is started on is recorded in `site_ports`, and so are the ports a start's configuration
    // names; `any_address` lets the configuration's `preview.listen` be other than loopback.
    PreviewManager(base::async::Runtime& io, vantle_publish_core::theme::installer::ThemeInstallSettings theme_install,
                   std::shared_ptr<httpd::SitePorts> site_ports, bool any_address, PreviewWaits waits = {});

    // Stops the running server and starts one for `host` on the chosen address. Errors: the theme
    // install's ("workspace_reset"); "preview" with "no available port from 10025", the cold
    // reload's chain, or "preview not ready: {}" (the readiness wait's chain); "preview_listen"
    // "cannot bind preview listen `{}` after stop" for a requested or configured address that does
    // not become bindable, and "preview_listen" with `quillo::configured_listen_refusal`'s text
    // for a configured address that is not loopback (unless `any_address`). A failed start leaves
    // no server running and its port free; a previous address that does not come free is given
    // up for a probed one (WARN). An address the configuration named is not kept as the previous
    // one, so a setting changed or removed takes effect at the next start.
    base::async::Task<StartResult> start(std::shared_ptr<Host> host, std::optional<std::string> listen);

    // The running server's listen address and URL, or nothing.
    base::async::Task<std::optional<std::pair<std::string, std::string>>> active_url();

    // Asks the cancellation registry to stop the "export" job of `work_dir` (its normalised text,
    // then its canonical path when it resolves), then every "export" job: any export of the
    // service stops. Needs no open workspace; whether a job ran is not reported.
    static void export_cancel(std::string_view work_dir);

    // Stops the running server, if any: INFO "preview stopped" and the support-log line with
    // {"listen":"…"}, the stop signal, up to the stop grace for its task, then an abort. The last
    // listen address stays for a later start. Never fails.
    base::async::Task<void> stop_inner();

private:
    base::async::Runtime& io_;
    const vantle_publish_core::theme::installer::ThemeInstallSettings theme_install_;
    const std::shared_ptr<httpd::SitePorts> site_ports_;
    const bool any_address_;
    const PreviewWaits waits_;
    // One permit each, guarding the field below it; never held together or across a wait.
    base::async::Semaphore session_lock_{1};
    std::unique_ptr<PreviewSession> session_;
    base::async::Semaphore last_listen_lock_{1};
    // The last ready server's address unless the configuration named it.
    std::optional<std::string> last_listen_;
};

}  // namespace vnkn_serve::preview
