/*
 * Runs the automatic front-matter fix for the files named by one watcher notice. The paths are
 * first collected on the coroutine, then handed with the runtime to a job on the blocking pool,
 * whose result is returned as it is.
 */
#include "serve/fix_front_matter.hpp"

#include <vector>

#include "base/log/log.hpp"
#include "serve/on_pool.hpp"
#include "vantle_publish/lint.hpp"
#include "vantle_publish/serve/log_target.hpp"

namespace vantle_publish::serve {

base::async::Task<base::Result<void>> fix_front_matter(base::async::Runtime& io,
                                                       std::shared_ptr<const publish_runtime::PublishRuntime> runtime,
                                                       watcher::SharedNotify notice) {
    if (!notice) {
        base::log::warn(kLogTarget,
                        "front-matter fix missed the notes changed meanwhile; they are fixed when saved again");
        co_return base::Result<void>{};
    }
    std::vector<std::filesystem::path> changed;
    watcher::FileNotifyIterator paths(*notice);
    for (const auto* path = paths.next(); path; path = paths.next()) changed.push_back(*path);
    // The job owns the path list and a share of the runtime, so it borrows nothing from the
    // notice. `runtime` is moved from here and must not be used further down.
    auto fix = [runtime = std::move(runtime), changed = std::move(changed)] {
        return lint::auto_fix_on_update(changed, *runtime->engine(), *runtime->index(), runtime->content_root());
    };
    auto outcome = co_await on_pool(io, std::move(fix));
    co_return outcome;
}

}  // namespace vantle_publish::serve
