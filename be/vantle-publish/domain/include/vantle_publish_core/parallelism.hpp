#pragma once
// Sizes of parallel work.

#include <cstddef>

namespace vantle_publish_core::parallelism {

// A non-zero request as is; else half the processors this process may use, at least 1.
std::size_t resolve_export_workers(std::size_t requested);
std::size_t preview_render_concurrency(std::size_t requested);

}  // namespace vantle_publish_core::parallelism
