#pragma once
// The static export of the open workspace's site into its dist folder, in one run, built as a new
// tree beside the dist folder (DistBuild): the theme and extension assets copied, a private
// preview server of the workspace's runtime started on the first free loopback port from 10025
// and awaited, the crawl of that server written, the server stopped, the configured `copy_dirs`
// copied, and only then the new tree swapped into the dist folder's place and the previous one
// set aside, to be removed on the blocking pool after the run has answered (a link in its place
// goes, never followed). A run that fails, is cancelled or killed
// leaves the previous site as it was. Progress goes to the export log channel
// (session "export", target `export_serve`) and the support log.
//
// The runtime renders with the export's settings while the run lasts (inner links that do not
// resolve marked broken instead of failing their page; private posts left out whatever
// VANTLE_PRIVATE says) and with its own settings again once the run ends, whichever way it ends,
// so a live preview sharing the runtime is not left with the export's.
//
// Errors (WorkspaceError): "aborted" "export cancelled" when the job's flag is found set between
// steps or during one of the three long waits (host preparation, readiness, crawl: each looks at
// the flag every 100 ms); "preview_export" with the chain of the host's preparation failure, of
// the dist folder's resolution, "remove dist {}: {}", "create dist {}: {}", the assets copy's
// chain, "no available port from 10025", "preview not ready: {}" (the readiness wait's chain,
// 120 s), the crawl's chain; a copy_dirs failure as "{code}: {message}" under "aborted" for a
// cancellation, else "preview_export". Pages that fail make `ok` false and are no error. The tree
// a failed or cancelled run was building is removed; the dist folder is left as it was.

#include <memory>

#include "base/async/runtime.hpp"
#include "envelopes/workspace_error.hpp"
#include "httpd/site_ports.hpp"
#include "preview/export_job.hpp"
#include "preview/records.hpp"
#include "vantle_publish/workspace_host/workspace_host.hpp"
#include "vnkn_serve/task_cancel.hpp"

namespace vnkn_serve::preview {

using ExportResult = std::expected<PreviewExportOut, workspace::WorkspaceError>;

// One export of `host`'s site; `cancelled` is the job's flag, read and never written. `io` runs
// the private server, the crawl and the blocking steps, and outlives the run. Dropping the run
// stops the server and the crawl and puts the runtime's settings back. The private server's port
// is recorded in `site_ports`.
base::async::Task<ExportResult> run_export(base::async::Runtime& io,
                                           std::shared_ptr<vantle_publish::workspace_host::WorkspaceHost> host,
                                           task_cancel::CancelFlag cancelled,
                                           std::shared_ptr<httpd::SitePorts> site_ports);

}  // namespace vnkn_serve::preview
