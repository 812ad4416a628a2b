#pragma once
// Site servers running as tasks of the service's runtime until their stop signal fires: the live
// preview server and an export's private preview server are started here, and both they and the
// dist server are stopped with `stop_server_task`. Also the listen check of a preview start and
// the errors an export returns on its own.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/async/channel.hpp"
#include "base/async/oneshot.hpp"
#include "base/async/runtime.hpp"
#include "base/async/task.hpp"
#include "base/err/error.hpp"
#include "quillo_utils/fs_error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vnkn_serve::preview {

using fs::FsError;
using fs::FsResult;
using PublishRuntimeRef = std::shared_ptr<vantle_publish::publish_runtime::PublishRuntime>;

// How many servers a start tries on probed ports before it gives up: a port found free can be
// taken by another program before the server binds it.
inline constexpr int kProbedListenAttempts = 4;

// How long a stopped server may take to end its task before the task is aborted.
inline constexpr std::chrono::seconds kServerStopGrace{3};

// Fires `shutdown`, waits for `task` up to `grace`, then aborts it and waits for the end.
base::async::Task<void> stop_server_task(const base::async::OneShot& shutdown, base::async::TaskHandle<void>& task,
                                         std::chrono::milliseconds grace = kServerStopGrace);

// The same for a server stopped through a channel: the value is sent and the sender dropped (none
// is sent when it is gone already).
base::async::Task<void> stop_server_task(std::optional<base::async::ChannelSender<std::monostate>>& shutdown,
                                         base::async::TaskHandle<void>& task);

// The preview site of `runtime` (the reference goes to the router) with `settings` on `listen`, an
// IP address and port ("127.0.0.1:10025", "[::1]:10025"; host names are refused), behind the Host
// guard: on a loopback address a request whose Host names neither a loopback host nor the bound
// address gets 403; a non-loopback address serves every Host (WARN naming it). Logs INFO
// "preview listening" with `listen` as given on `preview_serve`. Once `shutdown` fires it accepts
// no new connection, lets open ones finish their current request and returns when none is left,
// without a limit of its own (a stopper that cannot wait aborts the task, which closes the rest).
// Errors: the router's, the address parser's, the bind's. `io` runs the page renders and outlives
// the server. `listening` fires once the address is bound, so a starter that must know the
// server on the port is this one (not another program that took the port first) waits for it.
base::async::Task<base::Result<void>> serve_preview_until_shutdown(base::async::Runtime& io, std::string listen,
                                                                   PublishRuntimeRef runtime,
                                                                   vantle_publish::serve::ServeArgs settings,
                                                                   base::async::OneShot shutdown,
                                                                   base::async::OneShot listening = {});

// Spawns `serve_preview_until_shutdown` on `io`. A failure is logged at ERROR on `preview_serve`,
// "preview server error: {}" with the chain, and written to the support log (error, "preview
// server exited", the chain); the task then ends and reports nothing to its starter. An aborted
// task logs nothing. `listening` fires as for `serve_preview_until_shutdown`.
base::async::TaskHandle<void> spawn_preview_server(base::async::Runtime& io, std::string listen,
                                                   PublishRuntimeRef runtime,
                                                   vantle_publish::serve::ServeArgs settings,
                                                   base::async::OneShot shutdown,
                                                   base::async::OneShot listening = {});

// Whether `listen` can be bound now: parsed as above, then a listener opened (address reuse on,
// default backlog) and closed at once, so the port stays free. Code "preview_listen":
// "invalid listen `{}`: {}" (the text, the parser's error) or "cannot bind preview listen `{}`: {}"
// (the text, the system's error). Blocks for a few system calls.
FsResult<void> ensure_listen_bindable(std::string_view listen);

// The port of a listen address; 0 when it does not parse.
std::uint16_t listen_port(std::string_view listen);

// {"aborted", "export cancelled"}: an export that finds its job cancelled between two steps.
FsError export_aborted();
// {"preview_export", the chain}: the export's copy of the site resources failed.
FsError export_resources_failed(const base::Error& error);

}  // namespace vnkn_serve::preview
