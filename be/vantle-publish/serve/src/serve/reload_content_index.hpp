#pragma once
// Brings a site's post index up to date: rebuilt by a cold start without a file notice, or by
// the one change a notice names.

#include <memory>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/watcher/file_notify.hpp"

namespace vantle_publish::serve {

// A runtime without an index synchroniser: success at once. A failed change is logged
// (ERROR "index apply_change failed: {}") and counts as success; a failed cold start is logged
// (ERROR "index cold_start failed: {}") and returned. TRACE "reload content index took {}μs".
base::async::Task<base::Result<void>> reload_content_index(
    std::shared_ptr<const publish_runtime::PublishRuntime> runtime, watcher::SharedNotify notice);

// Every note compared with the index again (a rescan: unchanged notes keep their posts), for
// when the changes that happened are no longer known. A failure is logged (ERROR "index
// apply_change failed: {}") and counts as success.
base::async::Task<base::Result<void>> rescan_content_index(
    std::shared_ptr<const publish_runtime::PublishRuntime> runtime);

}  // namespace vantle_publish::serve
