/*
 * Resolves worker counts so that the result is at least 1.
 */
#include "vantle_publish_core/parallelism.hpp"

#include <algorithm>

#include "base/async/processors.hpp"

namespace vantle_publish_core::parallelism {

std::size_t resolve_export_workers(std::size_t requested) {
    if (requested != 0) return requested;
    // Half of 8 processors gives 4; a single one gives 0, which the floor lifts to 1.
    return std::max<std::size_t>(base::async::available_processors() / 2, 1);
}

std::size_t preview_render_concurrency(std::size_t requested) { return std::max<std::size_t>(requested, 1); }

}  // namespace vantle_publish_core::parallelism
