// Single changes of the content folder applied to the index, each success followed by a delayed
// snapshot write.

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "base/async/await.hpp"
#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "storage/fs_sync/log_target.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/storage/fs_sync.hpp"
#include "vantle_publish/storage/fs_sync/parse.hpp"
#include "vantle_publish/storage/fs_sync/persist.hpp"
#include "vantle_publish/storage/fs_sync/walk.hpp"
#include "vantle_publish_core/memory_index/alias.hpp"

namespace vantle_publish::storage::fs_sync {

namespace fs = std::filesystem;
namespace idx = vantle_publish_core::index;

namespace {

// Relative event paths are joined to the content root, absolute ones pass through unchanged: with
// root /srv/content, "blog/a.md" gives /srv/content/blog/a.md, and "/tmp/a.md" stays as it is.
// Whether an absolute path lies under the root is not decided here, so callers have to check.
fs::path resolve(const fs::path& content_root, std::string_view path) {
    if (!path.empty() && path.front() == '/') return fs::path(std::string(path));
    while (path.starts_with('/')) path.remove_prefix(1);
    return content_root / std::string(path);
}

}  // namespace

// Expects an upsert, delete or rename. RescanAll has to be handled before the call, since the
// std::get for the rename throws on any other alternative.
base::async::Task<base::Result<void>> FilesystemIndexSync::dispatch(const IndexChangeEvent& event) {
    if (const auto* upsert = std::get_if<idx::Upsert>(&event)) {
        // The suffix test matches at any depth, such as "blog/index.yaml". The skip is reported as
        // success, not as an error.
        if (upsert->path.ends_with("index.yaml")) {
            base::log::warn(kLogTarget, "index.yaml change ignored; use __vantle/vantle.yaml#folders");
            co_return base::Result<void>{};
        }
        co_return co_await apply_file_create_or_update(resolve(content_root_, upsert->path));
    }
    if (const auto* removed = std::get_if<idx::Delete>(&event)) {
        if (removed->path.ends_with("index.yaml")) {
            base::log::warn(kLogTarget, "index.yaml delete ignored; use __vantle/vantle.yaml#folders");
            co_return base::Result<void>{};
        }
        co_return apply_file_delete(resolve(content_root_, removed->path));
    }
    const auto& rename = std::get<idx::Rename>(event);
    // The old path goes first, and a failed delete ends the rename before the new path is touched.
    // If the second step fails, the old entry is already gone and is not put back.
    if (auto gone = apply_file_delete(resolve(content_root_, rename.old_path)); !gone) co_return gone;
    co_return co_await apply_file_create_or_update(resolve(content_root_, rename.new_path));
}

// Hands out the same turn that apply_change and cold_start take, so changes wait for as long as
// the caller keeps the permit.
base::async::Task<base::Result<base::async::Permit>> FilesystemIndexSync::hold_changes() const {
    return base::async::acquire(turn_);
}

base::async::Task<base::Result<void>> FilesystemIndexSync::apply_change(IndexChangeEvent event) {
    // A free turn is taken at once, without a round through the runtime's queue; a change that
    // finds it taken, or others queued before it, queues for it.
    std::optional<base::async::Permit> turn = turn_.try_acquire();
    if (!turn) {
        auto queued = co_await base::async::acquire(turn_);
        if (queued) turn = std::move(*queued);
    }
    // The turn is already held here, so this calls cold_start_in_turn; cold_start would ask for
    // the turn again. The scan stores its own snapshot when one is needed, hence no
    // schedule_persist.
    if (std::holds_alternative<idx::RescanAll>(event)) {
        auto report = co_await cold_start_in_turn();
        if (!report) co_return std::unexpected(std::move(report.error()));
        co_return base::Result<void>{};
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string description = describe(event);
    auto outcome = co_await dispatch(event);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // A failed change schedules no write, even if part of it reached the index, as with a rename
    // whose second step failed.
    if (!outcome) {
        base::log::error(kLogTarget, "index_sync hot_apply failed: elapsed_ms={}, event={}: {}", elapsed, description,
                         outcome.error().display_chain());
        co_return outcome;
    }
    schedule_persist();
    base::log::info(kLogTarget, "index_sync hot_apply done: elapsed_ms={}, event={}", elapsed, description);
    co_return base::Result<void>{};
}

// The write is spawned and not awaited, so a change returns before its snapshot is on disk and a
// write error does not reach its caller.
void FilesystemIndexSync::schedule_persist() {
    auto site = runtime();
    if (!site) return;
    // fetch_add returns the old value, so with the counter at 4 this write gets number 5 and the
    // counter then holds 5. The write carries both, and a counter above its own number means a
    // later one was scheduled.
    persist::ScheduledPersist write{content_root_,   snapshot_,           index_,
                                    std::move(site), persist_generation_, persist_generation_->fetch_add(1) + 1};
    io_.spawn(persist::schedule_persist(io_, std::move(write)));
}

base::async::Task<base::Result<void>> FilesystemIndexSync::apply_file_create_or_update(fs::path path) {
    // Needed because resolve lets absolute paths through unchanged.
    if (!paths::starts_with_components(path, content_root_))
        co_return base::err::fail("path not in content root: " + paths::path_text(path));
    auto logical = to_logical_path(path);
    if (!logical) co_return std::unexpected(std::move(logical.error()));
    // What the cold start would not index stays out here too: ignored paths, links and
    // anything but notes and folders.
    if (ignored_in_content(content_root_, path)) co_return base::Result<void>{};
    struct stat st{};
    // lstat describes a link itself; stat would follow it and the link test below could never
    // match. If lstat fails, for instance because the file has vanished, control falls through to
    // upsert_note, whose own stat reports the error.
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) co_return base::Result<void>{};
        // A change naming a folder indexes the notes beneath it one after another. The first
        // failure ends the loop, and notes done before it stay in the index.
        if (S_ISDIR(st.st_mode)) {
            auto site = runtime();
            if (!site) co_return base::err::fail("publish runtime is gone");
            // Capturing path by reference works because the coroutine awaits the job, which keeps
            // its frame alive until the walk ends.
            auto list = [this, &path] { return walk_content_files(content_root_, path); };
            auto files = co_await io_.spawn_blocking(std::move(list));
            if (!files) co_return std::unexpected(std::move(files.error()));
            for (const auto& file : *files) {
                if (!parse::is_markdown(file)) continue;
                auto note_path = to_logical_path(file);
                if (!note_path) co_return std::unexpected(std::move(note_path.error()));
                if (auto done = co_await upsert_note(site, file, std::move(*note_path)); !done) co_return done;
            }
            co_return base::Result<void>{};
        }
    }
    auto site = runtime();
    if (!site) co_return base::err::fail("publish runtime is gone");
    co_return co_await upsert_note(std::move(site), std::move(path), std::move(*logical));
}

base::async::Task<base::Result<void>> FilesystemIndexSync::upsert_note(std::shared_ptr<const Runtime> site,
                                                                       fs::path path, std::string logical_path) {
    // Taken before the text is read. If the note is written in between, the older time and size go
    // with the post, so a later cold start sees a mismatch and parses again; the other order could
    // pair old text with new metadata.
    auto stat = parse::file_stat(path);
    if (!stat) co_return std::unexpected(std::move(stat.error()));
    auto parse_note = [&] {
        return parse::parse_file_to_parsed(path, *site, logical_path, stat->mtime_ns, stat->size);
    };
    auto parsed = co_await io_.spawn_blocking(std::move(parse_note));
    if (!parsed) co_return std::unexpected(std::move(parsed.error()).context("spawn_blocking failed"));
    if (auto* post = std::get_if<parse::ParsedPost>(&*parsed)) {
        // Copied, since the snapshot it is read from may be released at the end of this statement.
        const std::string base_prefix = index_->load_snapshot()->base_prefix;
        std::vector<std::string> aliases;
        for (auto& [url, target] : vantle_publish_core::memory_index::alias::extract_aliases_from_meta(
                 post->post.meta, logical_path, base_prefix))
            aliases.push_back(std::move(url));
        // The states this change replaces are freed on the pool: what the writes cloned leaves
        // its old shards to them alone.
        std::vector<std::shared_ptr<const vantle_publish_core::memory_index::snapshot::IndexSnapshot>> replaced{
            index_->load_snapshot()};
        // Moves the post out, so the aliases have to be extracted from its meta beforehand. The
        // reference definitions are a separate member and remain usable below.
        index_->upsert_post(std::move(post->post), std::move(aliases));
        // With reference definitions there are two states to release: the one before the upsert
        // and the one between upsert and merge.
        if (!post->ref_defs.empty()) replaced.push_back(index_->load_snapshot());
        merge_ref_defs_into_memory(post->ref_defs);
        io_.post_blocking([gone = std::move(replaced)]() mutable { gone.clear(); });
    } else if (std::holds_alternative<parse::LegacyIndexYaml>(*parsed)) {
        base::log::warn(kLogTarget,
                        "index.yaml is deprecated; migrate to __vantle/vantle.yaml#folders "
                        "(archives/scripts/migrate_index_yaml_to_folders.py)");
    }
    // A parse result that is not a post leaves the index as it was and still counts as success.
    co_return base::Result<void>{};
}

}  // namespace vantle_publish::storage::fs_sync
