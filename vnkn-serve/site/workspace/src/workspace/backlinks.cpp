/*
 * Finds the notes that link to one post. The coroutine looks the target up in the index and takes
 * a snapshot, then hands a search over that snapshot to the blocking pool. The search cuts the
 * posts into runs, collects the links of the runs in parallel and joins the results, which are
 * then turned into the answer's records.
 */
#include "workspace/backlinks.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/async/parallel.hpp"

#include "base/text/white_space.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vantle_publish/backlink_resolve/fs_backlink_resolver.hpp"
#include "vantle_publish_core/backlinks.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/memory_index/snapshot.hpp"
#include "workspace/on_pool.hpp"

namespace vnkn_serve::workspace::backlinks {

namespace core = vantle_publish_core::backlinks;

namespace {

// Posts one job of the search resolves the links of.
constexpr std::size_t kPostsPerRun = 128;

// Moves the strings out of the item, except the source path, which is copied without its leading
// slashes.
BacklinkItemOut to_out(core::BacklinkItem item) {
    return {std::string(rel_path::without_leading_slashes(item.source_path)), item.line, std::move(item.raw), std::move(item.fragment), std::move(item.snippet)};
}

}  // namespace

base::async::Task<WorkspaceResult<BacklinksOut>> query_backlinks(base::async::Runtime& io, SessionRef session,
                                                                 std::string target,
                                                                 std::optional<std::string> fragment) {
    const auto& host = *session->host;
    BacklinksOut out;
    out.index_generation = host.index_generation();
    const auto& engine = host.runtime()->engine();
    const auto post = engine->index()->find_by_path(target);
    // An unknown target is a success with the generation set, total 0 and no items, not an error.
    if (!post) co_return out;

    auto snapshot = host.runtime()->index()->load_snapshot();
    core::BacklinkQuery query{post->logical_path, post->id, std::nullopt};
    // A blank fragment counts as none: " Intro " becomes "Intro", while "  " leaves the query
    // without a fragment.
    if (fragment) {
        const std::string_view wanted = base::text::trim(*fragment);
        if (!wanted.empty()) query.fragment = std::string(wanted);
    }
    // The posts in path order, cut into runs that are searched side by side; the runs' answers,
    // each sorted, joined in run order are sorted as one search's would be.
    auto search = [snapshot = std::move(snapshot), query = std::move(query),
                   engine = engine]() -> WorkspaceResult<std::vector<core::BacklinkItem>> {
        std::vector<std::vector<vantle_publish_core::domain::SharedPost>> runs;
        for (const auto& [path, post] : snapshot->posts_by_path) {
            // Opens a run at the start and whenever the last one is full, so 300 posts make runs
            // of 128, 128 and 44, and an empty snapshot makes none.
            if (runs.empty() || runs.back().size() == kPostsPerRun) runs.emplace_back().reserve(kPostsPerRun);
            runs.back().push_back(post);
        }
        const vantle_publish::backlink_resolve::FsBacklinkResolver resolver(engine);
        // Sized in advance with one slot per run, so the parallel jobs write to separate elements
        // and need no lock.
        std::vector<std::vector<core::BacklinkItem>> found(runs.size());
        auto ran = base::async::run_parallel(runs.size(), [&](std::size_t run) -> base::Result<void> {
            found[run] = core::collect_backlinks(runs[run], query, resolver);
            return {};
        });
        if (!ran) return std::unexpected(WorkspaceError{"backlinks", ran.error().display_chain()});
        std::vector<core::BacklinkItem> items;
        // Joining by run number keeps the order independent of which job finished first.
        for (auto& run : found) std::move(run.begin(), run.end(), std::back_inserter(items));
        return items;
    };
    auto items = co_await on_pool_or(io, "backlinks", std::move(search));
    if (!items) co_return std::unexpected(std::move(items.error()));
    out.items.reserve(items->size());
    for (auto& item : *items) out.items.push_back(to_out(std::move(item)));
    out.total = out.items.size();
    co_return out;
}

}  // namespace vnkn_serve::workspace::backlinks
