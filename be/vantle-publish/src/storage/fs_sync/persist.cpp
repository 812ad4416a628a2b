/*
 * Turns the in-memory post index into the envelope kept on disk, tells whether a stored envelope
 * still agrees with the index, and writes a new one after changes. The fields taken straight from
 * the index state and the work fingerprint are filled in one place, so building, comparing and
 * flushing agree on them. A scheduled write waits, gives way if its generation is no longer
 * current, and otherwise flushes on the blocking pool.
 */
#include "vantle_publish/storage/fs_sync/persist.hpp"

#include <chrono>
#include <map>
#include <tuple>

#include "base/async/timer.hpp"
#include "base/log/log.hpp"
#include "storage/fs_sync/log_target.hpp"

namespace vantle_publish::storage::fs_sync::persist {

using snapshot_persist::PersistedIndexEnvelope;

namespace {

// Changes closer together than this can share one write: if the counter has moved from 5 to 6 when
// the write of generation 5 wakes, that write is dropped.
constexpr auto kPersistDelay = std::chrono::milliseconds(400);

// Leaves posts, both scan maps and meta_aliases empty and format_version at its default. The
// state's folders must be set, since they are copied through the pointer.
PersistedIndexEnvelope envelope_head(const content_work_fp::ContentWorkFingerprint& fingerprint,
                                     const vantle_publish_core::memory_index::snapshot::IndexSnapshot& state) {
    PersistedIndexEnvelope e;
    e.work_fp_digest = fingerprint.digest();
    e.work_fp_debug = fingerprint.debug_json();
    e.base_prefix = state.base_prefix;
    e.folders = *state.folders;
    e.default_project_template = state.default_project_template;
    e.default_theme_template = state.default_theme_template;
    return e;
}

}  // namespace

PersistedIndexEnvelope build_envelope_from_scan(
    const PostIndex& index, const content_work_fp::ContentWorkFingerprint& fingerprint,
    const std::vector<vantle_publish_core::domain::PostItem>& posts,
    const std::unordered_map<std::string, std::vector<std::string>>& aliases_by_path,
    const std::unordered_map<std::string, std::string>& ref_defs) {
    PersistedIndexEnvelope e = envelope_head(fingerprint, *index.load_snapshot());
    e.posts = posts;
    e.aliases_by_path.insert(aliases_by_path.begin(), aliases_by_path.end());
    e.ref_defs.insert(ref_defs.begin(), ref_defs.end());
    return e;
}

namespace {

// Works across ordered and unordered maps. Keys are unique in each, so equal sizes plus every
// stored key found with an equal value mean equal contents; without the size check, a stored {a}
// would match a scanned {a, b}. Lists of values must also agree in order.
template <class Stored, class Scanned>
bool same_entries(const Stored& stored, const Scanned& scanned) {
    if (stored.size() != scanned.size()) return false;
    for (const auto& [key, value] : stored) {
        const auto it = scanned.find(key);
        if (it == scanned.end() || it->second != value) return false;
    }
    return true;
}

}  // namespace

// The head has no posts, so a stored envelope that still holds posts does not match; posts have to
// be compared separately.
bool head_matches_envelope(const PostIndex& index, const content_work_fp::ContentWorkFingerprint& fingerprint,
                           const PersistedIndexEnvelope& stored) {
    const PersistedIndexEnvelope head = envelope_head(fingerprint, *index.load_snapshot());
    // Every member but the two maps of the scan, which the head leaves empty.
    auto rest = [](const PersistedIndexEnvelope& e) {
        // Ties references, so nothing is copied. A member added to the envelope must be added here
        // too, or a difference in it goes unnoticed.
        return std::tie(e.format_version, e.work_fp_digest, e.work_fp_debug, e.base_prefix, e.posts, e.folders,
                        e.default_project_template, e.default_theme_template, e.meta_aliases);
    };
    return rest(head) == rest(stored);
}

bool scan_matches_envelope(const PostIndex& index, const content_work_fp::ContentWorkFingerprint& fingerprint,
                           const std::unordered_map<std::string, std::vector<std::string>>& aliases_by_path,
                           const std::unordered_map<std::string, std::string>& ref_defs,
                           const PersistedIndexEnvelope& stored) {
    return head_matches_envelope(index, fingerprint, stored) && same_entries(stored.aliases_by_path, aliases_by_path) &&
           same_entries(stored.ref_defs, ref_defs);
}

base::Result<void> flush_persist_parts(const std::filesystem::path& content_root,
                                       const snapshot_persist::SnapshotFilePersist& snapshot, const PostIndex& index,
                                       const publish_runtime::PublishRuntime& runtime) {
    // One state serves the whole flush, so the fingerprint's prefix, the posts and both maps
    // belong together even if the index moves on meanwhile.
    const auto state = index.load_snapshot();
    const auto fingerprint = content_work_fp::ContentWorkFingerprint::from_parts(
        content_root, runtime.serve_args()->lang, state->base_prefix);
    PersistedIndexEnvelope e = envelope_head(fingerprint, *state);
    e.posts.reserve(state->posts_by_path.size());
    for (const auto& [path, post] : state->posts_by_path) e.posts.push_back(*post);
    for (const auto& [path, urls] : state->aliases_by_path) e.aliases_by_path.emplace(path, urls);
    for (const auto& [label, url] : state->ref_defs) e.ref_defs.emplace(label, url);
    return snapshot.store(e);
}

base::async::Task<void> schedule_persist(base::async::Runtime& io, ScheduledPersist write) {
    co_await base::async::sleep_for(kPersistDelay);
    // The write may hold the last references to an index whose site has closed meanwhile: they are
    // let go of on the blocking pool, which then frees the index, rather than on this I/O thread.
    if (write.generation->load() != write.own_generation) {
        base::log::debug(kLogTarget, "index snapshot write left to a later change");
        io.post_blocking([held = std::move(write)] {});
        co_return;
    }
    auto flush = [held = std::move(write)]() mutable {
        // Moved into a local so that the references are dropped when this body ends on the
        // blocking pool, not whenever the closure itself is destroyed.
        const ScheduledPersist write = std::move(held);
        return flush_persist_parts(write.content_root, write.snapshot, *write.index, *write.runtime);
    };
    auto stored = co_await io.spawn_blocking(std::move(flush));
    // Folds two layers into one outcome: the pool's failure to run the task, and the flush's own
    // result.
    const base::Result<void> outcome = stored ? std::move(*stored) : std::unexpected(std::move(stored.error()));
    if (!outcome) {
        // A failed write ends here, logged and not retried by this task.
        base::log::error(kLogTarget, "index snapshot persist failed: {}", outcome.error().display_chain());
    } else {
        base::log::debug(kLogTarget, "index snapshot written after changes");
    }
}

}  // namespace vantle_publish::storage::fs_sync::persist
