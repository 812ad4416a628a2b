/*
 * Turns file watcher notices into index change events, maps disk paths to logical paths, and
 * applies deletions and reference definitions to the shared post index. A deletion resolves its
 * logical path first, so a path outside the content root fails before the index is touched.
 * install_fs_sync builds the synchroniser from the runtime's work dir, content root and index,
 * then hands it back to that runtime. The synchroniser keeps only a weak pointer to the runtime,
 * so users of runtime() must be ready for null.
 */
#include "vantle_publish/storage/fs_sync.hpp"

#include <fmt/format.h>

#include "base/async/processors.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "storage/fs_sync/log_target.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish_core/path_util.hpp"

namespace vantle_publish::storage::fs_sync {

namespace fs = std::filesystem;
namespace idx = vantle_publish_core::index;

// Create, update and modify all end as an upsert of the path; only a rename reads the notice's
// second path.
IndexChangeEvent file_notify_to_change(const watcher::FileNotify& notice) {
    std::string path = paths::path_text(notice.path());
    switch (notice.kind()) {
        case watcher::FileNotify::Kind::Delete: return idx::Delete{std::move(path)};
        case watcher::FileNotify::Kind::Rename:
            return idx::Rename{std::move(path), paths::path_text(notice.new_path())};
        case watcher::FileNotify::Kind::Create:
        case watcher::FileNotify::Kind::Update:
        case watcher::FileNotify::Kind::Modify: break;
    }
    return idx::Upsert{std::move(path)};
}

std::string describe(const IndexChangeEvent& event) {
    struct Describe {
        std::string operator()(const idx::RescanAll&) const { return "rescan_all"; }
        std::string operator()(const idx::Upsert& e) const { return "upsert path=" + e.path; }
        std::string operator()(const idx::Delete& e) const { return "delete path=" + e.path; }
        std::string operator()(const idx::Rename& e) const {
            return fmt::format("rename from={} to={}", e.old_path, e.new_path);
        }
    };
    // std::visit needs an overload for each alternative, so a new event type does not compile
    // until Describe handles it.
    return std::visit(Describe{}, event);
}

// The map holds views, so the text behind both arguments must outlive it. Meeting the same id
// again at the same path is accepted; id `x` at `/a` and then at `/b` fails, and the message names
// `/b` first.
base::Result<void> ensure_unique_id(std::unordered_map<std::string_view, std::string_view>& ids, std::string_view id,
                                    std::string_view logical_path) {
    auto [it, inserted] = ids.try_emplace(id, logical_path);
    if (inserted || it->second == logical_path) return {};
    return base::err::fail(
        fmt::format("duplicate content id `{}`: both `{}` and `{}` exist on disk", id, logical_path, it->second));
}

// A parse_permits of 0 means one permit for each available processor.
FilesystemIndexSync::FilesystemIndexSync(fs::path content_root, std::shared_ptr<PostIndex> index,
                                         std::weak_ptr<const Runtime> runtime,
                                         snapshot_persist::SnapshotFilePersist snapshot, base::async::Runtime& io,
                                         std::size_t parse_permits, IndexUse use)
    : content_root_(std::move(content_root)),
      snapshot_(std::move(snapshot)),
      index_(std::move(index)),
      runtime_(std::move(runtime)),
      io_(io),
      parse_permits_(parse_permits != 0 ? parse_permits : base::async::available_processors()),
      use_(use) {}

// Null once the runtime is gone. A strong pointer here could form a cycle, since the runtime is
// given this object.
std::shared_ptr<const FilesystemIndexSync::Runtime> FilesystemIndexSync::runtime() const { return runtime_.lock(); }

base::Result<std::string> FilesystemIndexSync::to_logical_path(const fs::path& path) const {
    // The paths of the content walk are read off their text.
    if (const auto rest = paths::plain_text_below_root(path, content_root_)) {
        // Valid text is passed on as it is; only invalid UTF-8 goes through the lossy conversion.
        if (base::text::is_valid_utf8(*rest)) return vantle_publish_core::path_util::logical_path_from_os_rel(*rest);
        return vantle_publish_core::path_util::logical_path_from_os_rel(base::text::from_utf8_lossy(*rest));
    }
    // A miss in the text check above does not settle that the path is outside, so the components
    // decide.
    if (!paths::starts_with_components(path, content_root_))
        return base::err::fail("path not in content root: " + paths::path_text(path));
    return vantle_publish_core::path_util::logical_path_from_os_rel(
        paths::path_text(paths::below_root(path, content_root_)));
}

base::Result<void> FilesystemIndexSync::apply_file_delete(const fs::path& path) {
    auto logical = to_logical_path(path);
    if (!logical) return std::unexpected(std::move(logical.error()));
    // The path may have been a folder: the notes below it go with it.
    const std::string below = *logical == "/" ? "/" : *logical + "/";
    // The path itself is listed even when no post has it, so a size of 1 means nothing was found
    // below. The slash in `below` keeps neighbours out: deleting `/a/b` takes `/a/b/c` but leaves
    // `/a/bc`.
    std::vector<std::string> gone{*logical};
    for (const auto& [post_path, post] : index_->load_snapshot()->posts_by_path) {
        if (post_path.starts_with(below)) gone.push_back(post_path);
    }
    if (gone.size() == 1) {
        index_->remove_path(*logical);
    } else {
        // The paths were copied into `gone` beforehand, so nothing is erased from a map while it
        // is being walked.
        index_->mutate([&gone](vantle_publish_core::memory_index::snapshot::IndexSnapshot& state) {
            for (const auto& p : gone) state.remove_path(p);
        });
    }
    return {};
}

void FilesystemIndexSync::merge_ref_defs_into_memory(const RefDefs& defs) {
    if (!defs.empty()) index_->merge_ref_defs(defs);
}

void install_fs_sync(const std::shared_ptr<publish_runtime::PublishRuntime>& runtime, base::async::Runtime& io,
                     std::size_t parse_permits, IndexUse use) {
    auto snapshot = snapshot_persist::SnapshotFilePersist::from_work_dir(runtime->serve_args()->must_work_dir());
    // Logged before the move below, which leaves `snapshot` without a dependable path.
    base::log::info(kLogTarget, "index snapshot: {}", paths::path_text(snapshot.path()));
    runtime->init_fs_sync(std::make_shared<FilesystemIndexSync>(runtime->content_root(), runtime->index(), runtime,
                                                                std::move(snapshot), io, parse_permits, use));
    base::log::info(kLogTarget, "filesystem index sync initialized (MemoryPostIndex + snapshot persist)");
}

}  // namespace vantle_publish::storage::fs_sync
