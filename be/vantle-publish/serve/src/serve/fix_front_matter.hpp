#pragma once
// The front-matter fix of the notes a file notice names, for the fix job of a site whose settings
// switch automatic fixes on.

#include <memory>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/watcher/file_notify.hpp"

namespace vantle_publish::serve {

// `lint::auto_fix_on_update` over the paths of `notice` (old before new for a rename), on the
// blocking pool of `io`, against the runtime's engine and index; its error as it gave it. The
// fix's own writes come back as notices and are recognised there, so they end the cycle.
// Without a notice (the job lagged, so which notes changed is unknown) nothing is fixed: WARN
// "front-matter fix missed the notes changed meanwhile; they are fixed when saved again" and
// success. Fixing every note instead would stamp a new `updated_at` on notes nobody touched.
base::async::Task<base::Result<void>> fix_front_matter(base::async::Runtime& io,
                                                       std::shared_ptr<const publish_runtime::PublishRuntime> runtime,
                                                       watcher::SharedNotify notice);

}  // namespace vantle_publish::serve
