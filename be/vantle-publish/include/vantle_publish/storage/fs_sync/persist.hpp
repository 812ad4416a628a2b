#pragma once
// The snapshot file written from the index: after a scan, and delayed after changes.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/storage/content_work_fp.hpp"
#include "vantle_publish/storage/snapshot_persist.hpp"
#include "vantle_publish_core/memory_index/index.hpp"

namespace vantle_publish::storage::fs_sync::persist {

using PostIndex = vantle_publish_core::memory_index::index::MemoryPostIndex;

// Format version 2 with the fingerprint's digest and debug text; base prefix, folders and
// default templates from the index's state; posts, aliases and definitions from the scan;
// `meta_aliases` empty.
snapshot_persist::PersistedIndexEnvelope build_envelope_from_scan(
    const PostIndex& index, const content_work_fp::ContentWorkFingerprint& fingerprint,
    const std::vector<vantle_publish_core::domain::PostItem>& posts,
    const std::unordered_map<std::string, std::vector<std::string>>& aliases_by_path,
    const std::unordered_map<std::string, std::string>& ref_defs);

// Whether `build_envelope_from_scan` would give `stored` in every member but the posts, the
// aliases and the reference definitions.
bool head_matches_envelope(const PostIndex& index, const content_work_fp::ContentWorkFingerprint& fingerprint,
                           const snapshot_persist::PersistedIndexEnvelope& stored);

// Whether `build_envelope_from_scan` without posts would give `stored`, found without building
// that envelope (its maps are compared entry by entry).
bool scan_matches_envelope(const PostIndex& index, const content_work_fp::ContentWorkFingerprint& fingerprint,
                           const std::unordered_map<std::string, std::vector<std::string>>& aliases_by_path,
                           const std::unordered_map<std::string, std::string>& ref_defs,
                           const snapshot_persist::PersistedIndexEnvelope& stored);

// The index's current state stored as the snapshot, under the fingerprint of the content root,
// the site language and the state's base prefix.
base::Result<void> flush_persist_parts(const std::filesystem::path& content_root,
                                       const snapshot_persist::SnapshotFilePersist& snapshot, const PostIndex& index,
                                       const publish_runtime::PublishRuntime& runtime);

// A write scheduled by one change: it waits 400 ms and writes only when no later change raised
// the generation meanwhile; the write runs on `io`'s blocking pool. Logs ERROR
// "index snapshot persist failed: {}" when the write fails, DEBUG "index snapshot written after
// changes" when it succeeds and "index snapshot write left to a later change" when it is skipped.
struct ScheduledPersist {
    std::filesystem::path content_root;
    snapshot_persist::SnapshotFilePersist snapshot;
    std::shared_ptr<PostIndex> index;
    std::shared_ptr<const publish_runtime::PublishRuntime> runtime;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::uint64_t own_generation;
};
base::async::Task<void> schedule_persist(base::async::Runtime& io, ScheduledPersist write);

}  // namespace vantle_publish::storage::fs_sync::persist
