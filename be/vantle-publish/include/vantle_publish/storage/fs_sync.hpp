#pragma once
// The index synchroniser of one site: fills the post index from the notes of the content root
// (the cold start, reusing the snapshot's posts of unchanged notes) and keeps it current one
// change at a time, writing the snapshot file 400 ms after the last change of a burst.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/storage/content_work_fp.hpp"
#include "vantle_publish/storage/fs_sync/parse.hpp"
#include "vantle_publish/storage/snapshot_persist.hpp"
#include "vantle_publish/watcher/file_notify.hpp"
#include "vantle_publish_core/index_sync.hpp"
#include "vantle_publish_core/memory_index/index.hpp"

namespace vantle_publish::storage::fs_sync {

using vantle_publish_core::index::IndexChangeEvent;
using vantle_publish_core::index::SyncReport;
using RefDefs = std::vector<std::pair<std::string, std::string>>;

// Create, Update and Modify upsert the path, Delete deletes it, Rename renames; paths as text
// with invalid UTF-8 replaced.
IndexChangeEvent file_notify_to_change(const watcher::FileNotify& notice);

// "rescan_all", "upsert path={}", "delete path={}", "rename from={} to={}".
std::string describe(const IndexChangeEvent& event);

// Claims `id` for `logical_path`. Error "duplicate content id `{}`: both `{}` and `{}` exist on
// disk" (the id, this path, the path that claimed it first). `ids` keeps views of the texts it
// is given, which must outlive its look-ups.
base::Result<void> ensure_unique_id(std::unordered_map<std::string_view, std::string_view>& ids, std::string_view id,
                                    std::string_view logical_path);

// What a synchroniser's index serves. `Lookups`: the index of one request, which looks up posts
// by path and id, their URLs and listing counts, is changed no more and is then dropped. Its cold
// start leaves the content scans (resources and outgoing links) of the posts it takes over from
// the snapshot unread, unless the snapshot is written again; those posts then hold none. Nor
// does it read the notes of those posts unless the snapshot is written again: their reference
// definitions are then the snapshot's, and a note that could not be read goes unnoticed. Its
// index has only the tables those look-ups read (`RebuildTables::PathsAndUrls`).
enum class IndexUse { Site, Lookups };

class FilesystemIndexSync final : public vantle_publish_core::index::IndexSync {
public:
    using PostIndex = vantle_publish_core::memory_index::index::MemoryPostIndex;
    using Runtime = publish_runtime::PublishRuntime;

    // `io` runs the parses (its blocking pool) and the delayed snapshot writes; it outlives the
    // synchroniser. `parse_permits` files are parsed at once by a cold start (0: one per
    // processor).
    FilesystemIndexSync(std::filesystem::path content_root, std::shared_ptr<PostIndex> index,
                        std::weak_ptr<const Runtime> runtime, snapshot_persist::SnapshotFilePersist snapshot,
                        base::async::Runtime& io, std::size_t parse_permits = 0, IndexUse use = IndexUse::Site);

    // Walks the content root (no link followed, regular files only, `index_ignore` applied),
    // reuses the snapshot's post of every note whose modification time and size are unchanged,
    // parses the others, replaces all posts of the index at once and writes the snapshot. Two
    // notes with one id end it with that error, index and snapshot untouched.
    base::async::Task<base::Result<SyncReport>> cold_start() override;
    // One change; a success schedules the snapshot write.
    base::async::Task<base::Result<void>> apply_change(IndexChangeEvent event) override;
    // Changes and cold starts take turns, in the order they come: the one under way finishes
    // before the next begins. While the permit this gives lives, every later one waits, so a run
    // of reads that spans many waits (an export's crawl) sees one state of the index; the permit
    // is granted once the change under way has finished. Fails only as the semaphore does when
    // closed, which this one never is.
    base::async::Task<base::Result<base::async::Permit>> hold_changes() const;

    // Error "path not in content root: {}".
    base::Result<std::string> to_logical_path(const std::filesystem::path& path) const;
    // A note parsed and upserted; a folder's notes each. Ignored paths and links change nothing.
    base::async::Task<base::Result<void>> apply_file_create_or_update(std::filesystem::path path);
    // The post of the path, and those of the notes below it when it was a folder, leave the index.
    base::Result<void> apply_file_delete(const std::filesystem::path& path);
    // Adds the definitions to the site-wide ones, a label given again taking the new URL.
    void merge_ref_defs_into_memory(const RefDefs& defs);

    const std::filesystem::path& content_root() const { return content_root_; }
    const snapshot_persist::SnapshotFilePersist& snapshot() const { return snapshot_; }

private:
    // An accepted snapshot. For a lookup index, its posts' content scans are still in `unread`'s
    // text, post `i` at `unread->post_spans[i]`, or else in the file `whole_posts` reads them
    // from, and `stored[i]` tells what post `i` has there.
    struct Accepted {
        snapshot_persist::PersistedIndexEnvelope envelope;
        // The posts when they were read into their shared place (the envelope's list then empty).
        std::vector<std::shared_ptr<vantle_publish_core::domain::PostItem>> shared_posts;
        std::optional<snapshot_persist::SplitSnapshot> unread;
        std::optional<snapshot_persist::StoredPostTexts> whole_posts;
        std::vector<snapshot_persist::StoredScans> stored;

        bool scans_unread() const { return unread || whole_posts; }
        // Post `i` with its content scans, from where they are still unread.
        base::Result<vantle_publish_core::domain::PostItem> read_whole_post(std::size_t i) const {
            return unread ? unread->read_post(i) : whole_posts->read_post(i);
        }
    };
    // The posts of a split snapshot, decoded up to the permit count at a time (without their
    // content scans when `stored` is given, which then tells what each holds); nothing when one
    // does not decode.
    base::async::Task<std::optional<std::vector<vantle_publish_core::domain::PostItem>>> decode_posts(
        const snapshot_persist::SplitSnapshot& parts, std::vector<snapshot_persist::StoredScans>* stored);
    // Gives each post of `unread` (its place in `posts`, and in the accepted snapshot's text)
    // the content scans that text holds for it, up to the permit count at a time; false when one
    // does not decode.
    base::async::Task<bool> read_unread_scans(const Accepted& accepted,
                                              std::vector<std::shared_ptr<vantle_publish_core::domain::PostItem>>& posts,
                                              const std::vector<std::pair<std::size_t, std::size_t>>& unread);
    // The snapshot when it decodes and its fingerprint is `fingerprint`'s; nothing otherwise.
    // Errors as `SnapshotFilePersist::load`.
    base::async::Task<base::Result<std::optional<Accepted>>> load_accepted(
        const content_work_fp::ContentWorkFingerprint& fingerprint);
    // Fills the empty ones of `pieces` (one per post, in the posts' order, as
    // `SnapshotFilePersist::store_with_posts` takes them) with their post's encoding, in runs up
    // to the permit count at a time.
    base::async::Task<base::Result<void>> encode_missing_posts(
        const std::vector<std::shared_ptr<vantle_publish_core::domain::PostItem>>& posts,
        std::vector<std::string>& pieces);
    // The notes of a walk in its order, with the metadata of each when it was taken with the walk
    // (`stats` empty otherwise).
    struct ListedNotes {
        std::vector<std::filesystem::path> paths;
        std::vector<base::Result<parse::FileStat>> stats;
    };
    // The notes below the content root in the walk's order, the folders directly below it walked
    // up to the permit count at a time; with `take_stats`, with their metadata, taken beside
    // whatever the caller awaits meanwhile (the snapshot's load).
    base::async::Task<base::Result<ListedNotes>> list_notes(bool take_stats);
    std::shared_ptr<const Runtime> runtime() const;
    base::async::Task<base::Result<void>> upsert_note(std::shared_ptr<const Runtime> runtime,
                                                      std::filesystem::path path, std::string logical_path);
    base::async::Task<base::Result<void>> dispatch(const IndexChangeEvent& event);
    // The cold start inside its turn; without `use_snapshot`, as if there were no snapshot file.
    base::async::Task<base::Result<SyncReport>> cold_start_in_turn(bool use_snapshot = true);
    void schedule_persist();

    std::filesystem::path content_root_;
    snapshot_persist::SnapshotFilePersist snapshot_;
    std::shared_ptr<PostIndex> index_;
    std::weak_ptr<const Runtime> runtime_;
    std::shared_ptr<std::atomic<std::uint64_t>> persist_generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    base::async::Runtime& io_;
    std::size_t parse_permits_;
    IndexUse use_;
    // One turn to change the index at a time (see `hold_changes`).
    base::async::Semaphore turn_{1};
};

// The synchroniser of an assembled runtime over the snapshot file of its work folder, stored in
// the runtime (`PublishRuntime::fs_sync`); logs INFO "index snapshot: {}" and
// "filesystem index sync initialized (MemoryPostIndex + snapshot persist)".
void install_fs_sync(const std::shared_ptr<publish_runtime::PublishRuntime>& runtime, base::async::Runtime& io,
                     std::size_t parse_permits = 0, IndexUse use = IndexUse::Site);

}  // namespace vantle_publish::storage::fs_sync
