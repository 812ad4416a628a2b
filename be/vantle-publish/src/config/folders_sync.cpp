/*
 * Applies the folder rules of the current configuration to the index and, after a later change,
 * rebuilds the posts from the index's own snapshot. The rules must be set before the rebuild,
 * because the rebuild takes its folders from that snapshot.
 */
#include "base/log/log.hpp"
#include "config/config.hpp"
#include "vantle_publish_core/memory_index/snapshot.hpp"

namespace vantle_publish::config {
namespace {

namespace mi = vantle_publish_core::memory_index;

// The index's own state as the input of a rebuild: every post it holds, its templates, aliases,
// reference definitions and folder rules; meta aliases are left to the rebuild.
mi::snapshot::IndexRebuildInput rebuild_input(const mi::snapshot::IndexSnapshot& state) {
    mi::snapshot::IndexRebuildInput input;
    input.posts.reserve(state.posts_by_path.size());
    for (const auto& [path, post] : state.posts_by_path) input.posts.push_back(*post);
    input.default_project_template = state.default_project_template;
    input.default_theme_template = state.default_theme_template;
    for (const auto& [path, aliases] : state.aliases_by_path) input.aliases_by_path.emplace(path, aliases);
    for (const auto& [label, url] : state.ref_defs) input.ref_defs.emplace(label, url);
    input.folders = *state.folders;
    return input;
}

}  // namespace

base::async::Task<void> sync_effective_folders(base::async::Runtime& rt, Runtime runtime,
                                               watcher::SharedNotify notice) {
    auto folders = vantle_publish_core::config::effective_folder_maps(runtime->get_configs());
    // Without folder maps an empty map is set, so that rules of an earlier configuration do not
    // stay in force.
    runtime->index()->set_folders(folders ? std::move(*folders) : vantle_publish_core::dir_config::FolderMap{});
    if (!notice) {
        base::log::debug("vantle_publish::serve", "skip memory rebuild on folders sync startup; cold_start will hydrate");
        co_return;
    }
    // Without file sync the new rules are set but no rebuild follows.
    if (!runtime->fs_sync()) co_return;
    // The lambda holds its own copy of the runtime, which keeps it alive on the blocking thread.
    // The snapshot is loaded inside, so the rebuild starts from the state when it runs, not when
    // it was queued.
    auto rebuild = [runtime] {
        auto& index = *runtime->index();
        index.reset_posts(rebuild_input(*index.load_snapshot()));
    };
    auto rebuilt = co_await rt.spawn_blocking(std::move(rebuild));
    if (!rebuilt)
        base::log::error("vantle_publish::serve", "rebuild memory after folders change failed: {}",
                         rebuilt.error().display_chain());
}

}  // namespace vantle_publish::config
