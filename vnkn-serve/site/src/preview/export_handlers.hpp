#pragma once
// The handlers of the static export routes.

#include "httpd/answer.hpp"
#include "httpd/route.hpp"
#include "preview/envelopes.hpp"
#include "preview/forms.hpp"

namespace vnkn_serve::httpd {

// The export of the open workspace (`WorkspaceManager::preview_export`), awaited on the handler's
// blocking thread; a client that leaves before the answer cancels it, and one gone before the
// handler starts has none begun.
Answer<OkPreviewExport, ErrWorkspace> preview_export(const Call& c, preview::PreviewExportForm f);

// Cancels the export of the folder and every other running export; succeeds also when none runs
// and without an open workspace.
Answer<OkEmpty, ErrWorkspace> preview_export_cancel(const Call& c, preview::PreviewExportCancelForm f);

}  // namespace vnkn_serve::httpd
