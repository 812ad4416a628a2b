#pragma once
// Serving a publish site over HTTP: the router of the live preview, the dist file server, which
// serves an exported dist folder as it will be published, and the Host guard both sit behind.
//
// Log lines use the target `vantle_publish::serve`; the dist server's access lines `access_log`.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/async/channel.hpp"
#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "base/http/server.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::serve {

// The router of the live preview of `runtime`'s site (the reference is released; the handlers
// keep the engine), built anew at each start of a preview server:
//   {base}/assets/{*path}  the asset folders as one chain, looked up from the last to the first:
//                          the extend assets (when that folder exists now), the theme's
//                          dist/assets (theme development mode only), the theme's assets, the
//                          dist assets folder; an answer without a type or with only
//                          "application/octet-stream" gets its path's type, the theme's asset
//                          source folder (`RenderExtensions::theme_assets_dir`) as the base
//   {base}/, {base}/{*file}, /__vantle/...   the preview pages and management routes
//                          (`PreviewServer::router`), the pages behind the language middleware
//   anything else          `not_found_or_index`, without the language middleware
// {base} is "" for a `base_prefix` of nothing but "/", else "/" and the prefix without its
// surrounding "/". Logs INFO "assets dir: {}" and a "static dir [priority={}]: {}" line per
// folder. The theme, dist assets and extend assets getters' first error is returned unchanged,
// and then nothing is built. The runtime `io` runs the page renders and must outlive the router.
base::Result<std::shared_ptr<base::http::Handler>> build_preview_router(
    std::shared_ptr<publish_runtime::PublishRuntime> runtime, const ServeArgs& args, base::async::Runtime& io);

// The guard in front of a site server bound to `bound`, whatever the address: a request whose Host
// header names neither a loopback host nor `bound` is answered 403 (`base::http::host_refusal`), so
// a page of another site whose name was rebound to this machine cannot read the notes; a request
// without Host passes. On an address other than loopback (a site meant for other devices, which
// then name it by that address) a WARN naming the address is logged when the guard is made.
std::shared_ptr<base::http::Handler> host_guard(const base::http::SocketAddress& bound,
                                                std::shared_ptr<base::http::Handler> handler);

// One-shot stop signal of the dist server: a sent value or a dropped sender stops it.
using ShutdownReceiver = base::async::ChannelReceiver<std::monostate>;

// The dist file server of `folder` on `listen` until `shutdown` fires. Logs INFO "work dir: {folder}"
// and "listen at: http://{listen}"; fails with "invalid listen addr" over the parse error for a text
// that is no IP address and port, or with the bind error. Its routes, behind the access log and the
// Host guard:
//   /__vantle/state/ping   200 "PONG"
//   /                      the folder's index.html as UTF-8 HTML, else 404 with an empty body
//   anything else          GET and HEAD of the folder's files (links followed only inside it,
//                          folders by their index.html, 64 KiB pieces, the content-type
//                          correction on the path); a ".html" page missing there is looked up in
//                          the two folders named by the first four hexadecimal digits of its file
//                          name's SHA-256 (the name as sent, escapes and all); else 404
//                          "Not Found: {target}"
// Other methods get 405. Fallback reads of whole pages run on the runtime's blocking pool. Once
// `shutdown` fires it accepts no more connections, lets the open ones finish their current request
// and close, and returns success when none is left: no time limit of its own, so a caller that
// cannot wait aborts the task, which closes what is left. The runtime must outlive the task.
base::async::Task<base::Result<void>> preview_web_server_until_shutdown(base::async::Runtime& runtime,
                                                                        std::string folder, std::string listen,
                                                                        ShutdownReceiver shutdown);

}  // namespace vantle_publish::serve
