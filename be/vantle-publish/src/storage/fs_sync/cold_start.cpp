// The cold start: every note of the content root into the index at once. Notes are examined and
// parsed on the blocking pool, up to the permit count at a time; their outcomes are then folded
// in walk order, so posts, counts, log lines and the first error are those of a run that takes
// the notes one by one.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <map>

#include "base/async/await.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "storage/fs_sync/listen_host.hpp"
#include "storage/fs_sync/log_target.hpp"
#include "vantle_publish/extend/fs_post.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/storage/content_work_fp.hpp"
#include "vantle_publish/storage/file_bytes.hpp"
#include "vantle_publish/storage/fs_sync.hpp"
#include "vantle_publish/storage/fs_sync/parse.hpp"
#include "vantle_publish/storage/fs_sync/persist.hpp"
#include "vantle_publish/storage/fs_sync/walk.hpp"
#include "vantle_publish_core/attrs_lex.hpp"
#include "vantle_publish_core/memory_index/alias.hpp"
#include "vantle_publish_core/outgoing_links.hpp"

namespace vantle_publish::storage::fs_sync {

namespace fs = std::filesystem;
using vantle_publish_core::domain::PostItem;

namespace {

constexpr std::uint64_t kProgressEvery = 1000;
// Notes a worker of a lookup index takes at once when most are looked up in the snapshot.
constexpr std::size_t kExamineRun = 64;
// Notes a worker takes the metadata of at once.
constexpr std::size_t kStatRun = 32;
// Notes of a folder at most whose metadata is taken where the folder is walked; a folder of more
// leaves them to runs side by side.
constexpr std::size_t kStatsWithWalk = 256;

// A post of the accepted snapshot (`at` in its posts), handed to the one note that takes it over.
struct CachedPost {
    std::size_t at = 0;
    std::optional<std::size_t> unread_at;  // where its content scans lie in the snapshot's text, when unread
    std::atomic<bool> taken{false};
    std::atomic<bool> met{false};  // a note of its logical path was listed
};
// By logical path: a view of the stored post's own, where the posts are in their shared places
// (which they keep), else of a copy of it (taking a listed post over moves it).
using CachedPosts = std::unordered_map<std::string_view, CachedPost>;

// What examining one note gave.
struct NoteOutcome {
    enum class Kind { InvalidPath, StatFailed, Reused, Parsed, LoadFailed };
    Kind kind = Kind::InvalidPath;
    std::string logical_path;
    base::Error error;                     // InvalidPath, StatFailed, LoadFailed
    // Reused, Parsed: made in its shared place here, on the parse permits, so that neither the
    // fold nor the index's rebuild copies it.
    std::shared_ptr<PostItem> post;
    std::vector<std::string> alias_urls;   // Parsed: the URLs its meta gives it besides its own
    std::string encoded;                   // Parsed: the post as the snapshot writes it
    bool completed = false;                // Reused: links or attributes the snapshot lacked were read from the note
    std::optional<std::size_t> unread_at;  // Reused: as its cached post's
    // Reused without reading the note (yet); whether the snapshot holds links for it, when they
    // were left unread, as `reuse` takes it.
    bool note_unread = false;
    std::optional<bool> links_stored;
    base::Result<RefDefs> ref_defs = RefDefs{};
};

bool attrs_empty(const vantle_publish_core::attrs_lex::PostAttrsLex& lex) {
    return lex.tags.empty() && lex.classes.empty() && lex.keys.empty() && lex.values.empty();
}

// A cached post taken over: links and attributes the snapshot lacks are read from the note,
// which is read once for its reference definitions as well. `links_stored`: whether the snapshot
// holds links for it, when they were left unread.
void reuse(const fs::path& path, std::shared_ptr<PostItem> cached, std::optional<bool> links_stored,
           NoteOutcome& out) {
    out.kind = NoteOutcome::Kind::Reused;
    out.post = std::move(cached);
    PostItem& post = *out.post;
    const bool links_lacking = links_stored ? !*links_stored : post.outgoing_links.empty();
    auto bytes = read_file_bytes(path);
    if (!bytes || !base::text::is_valid_utf8(*bytes)) {
        out.ref_defs = parse::extract_ref_defs_from_path(path);  // names the failure
        return;
    }
    const std::string& text = *bytes;
    if (links_lacking && text.find("[[") != std::string::npos) {
        post.outgoing_links = vantle_publish_core::outgoing_links::extract_outgoing_links_from_markdown(text);
        out.completed = out.completed || !post.outgoing_links.empty();
    }
    if (attrs_empty(post.attrs_lex) && text.find('{') != std::string::npos) {
        post.attrs_lex = vantle_publish_core::attrs_lex::extract_post_attrs_lex(text);
        out.completed = out.completed || !attrs_empty(post.attrs_lex);
    }
    out.ref_defs = parse::ref_defs_of_text(text);
}

using snapshot_persist::StoredScans;

// The posts of the accepted snapshot as its read gave them: decoded into a list, or each already
// in its shared place.
struct StoredPosts {
    std::vector<PostItem> listed;
    std::vector<std::shared_ptr<PostItem>> shared;

    std::size_t size() const { return shared.empty() ? listed.size() : shared.size(); }
    const PostItem& operator[](std::size_t i) const { return shared.empty() ? listed[i] : *shared[i]; }
    // Post `i` in its shared place, moved there from the list (once) unless it is there already.
    std::shared_ptr<PostItem> take(std::size_t i) {
        return shared.empty() ? std::make_shared<PostItem>(std::move(listed[i])) : shared[i];
    }
    void clear() {
        listed.clear();
        shared.clear();
    }
};

struct Scan {
    const FilesystemIndexSync& sync;
    const publish_runtime::PublishRuntime& runtime;
    CachedPosts& cached;
    StoredPosts& stored_posts;               // of the accepted snapshot, which `cached` finds
    const std::vector<StoredScans>& stored;  // of the posts whose content scans are unread
    const std::vector<fs::path>& notes;
    std::vector<base::Result<parse::FileStat>>& stats;  // of `notes`, when taken with the walk
    const std::string& base_prefix;
    const extend::fs_post::ContentRoot& root;  // the notes to parse are opened beneath it
    bool read_reused;  // false: a note whose post is taken over is left unread (see `note_unread`)
    std::vector<NoteOutcome> outcomes;
    std::atomic<std::uint64_t> parses{0};

    void examine(std::size_t i) {
        const fs::path& path = notes[i];
        NoteOutcome& out = outcomes[i];
        auto logical = sync.to_logical_path(path);
        if (!logical) {
            out.error = std::move(logical.error());
            return;
        }
        out.logical_path = std::move(*logical);
        const auto it = cached.find(out.logical_path);
        if (it != cached.end()) it->second.met.store(true, std::memory_order_relaxed);
        auto stat = stats.empty() ? parse::file_stat(path) : std::move(stats[i]);
        if (!stat) {
            out.kind = NoteOutcome::Kind::StatFailed;
            out.error = std::move(stat.error());
            return;
        }
        if (it != cached.end() &&
            stored_posts[it->second.at].content_mtime_ns == static_cast<std::int64_t>(stat->mtime_ns) &&
            stored_posts[it->second.at].content_size == static_cast<std::int64_t>(stat->size) &&
            !it->second.taken.exchange(true)) {
            std::optional<bool> links_stored;
            if (it->second.unread_at) links_stored = stored[*it->second.unread_at].links;
            out.unread_at = it->second.unread_at;
            auto taken = stored_posts.take(it->second.at);
            if (!read_reused) {
                out.kind = NoteOutcome::Kind::Reused;
                out.post = std::move(taken);
                out.note_unread = true;
                out.links_stored = links_stored;
                return;
            }
            reuse(path, std::move(taken), links_stored, out);
            return;
        }
        auto loaded = extend::fs_post::load_core_beneath(root, runtime.engine(), path, out.logical_path, stat->mtime_ns,
                                                         stat->size);
        const std::uint64_t done = parses.fetch_add(1) + 1;
        if (done % kProgressEvery == 0) {
            base::log::event(base::log::Level::Info, kLogTarget, "cold_start progress",
                             {{"parsed", done}, {"total", notes.size()}});
        }
        if (!loaded) {
            out.kind = NoteOutcome::Kind::LoadFailed;
            out.error = std::move(loaded.error());
            return;
        }
        out.kind = NoteOutcome::Kind::Parsed;
        out.post = std::make_shared<PostItem>(std::move(loaded->post));
        for (auto& [url, target] : vantle_publish_core::memory_index::alias::extract_aliases_from_meta(
                 out.post->meta, out.logical_path, base_prefix))
            out.alias_urls.push_back(std::move(url));
        out.ref_defs = parse::ref_defs_of_text(loaded->text);
        // Encoded here, on the parse permits, rather than all at once after the scan.
        out.encoded = snapshot_persist::encode_posts(std::span(out.post.get(), 1));
    }
};

// Whether the outcomes take over `cached` posts and parse nothing.
bool takes_over_all(const std::vector<NoteOutcome>& outcomes, std::size_t cached) {
    std::size_t reused = 0;
    for (const auto& out : outcomes) {
        if (out.kind == NoteOutcome::Kind::Parsed) return false;
        if (out.kind == NoteOutcome::Kind::Reused) ++reused;
    }
    return reused == cached;
}

// Waits for every worker; the first failure, if any.
base::async::Task<std::optional<base::Error>> join_all(
    std::vector<base::async::TaskHandle<base::Result<void>>>& workers) {
    std::optional<base::Error> failed;
    for (auto& worker : workers) {
        auto done = co_await base::async::join(worker);
        if (!done && !failed) failed = std::move(done.error());
        if (done && !*done && !failed) failed = std::move(done->error());
    }
    co_return failed;
}

// Runs `job(i)` for every `i` below `count` on the blocking pool, up to `width` workers at once,
// each taking the next index not yet taken, as one batch (`Runtime::each_blocking`); the failure
// of a job that threw, if any.
template <class Job>
base::async::Task<std::optional<base::Error>> each_on_pool(base::async::Runtime& io, std::size_t width,
                                                            std::size_t count, Job job) {
    auto done = co_await io.each_blocking(width, count, job);
    if (!done) co_return std::move(done.error());
    co_return std::nullopt;
}

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

base::async::Task<std::optional<std::vector<PostItem>>> FilesystemIndexSync::decode_posts(
    const snapshot_persist::SplitSnapshot& parts, std::vector<StoredScans>* stored) {
    const std::size_t count = parts.post_spans.size();
    std::vector<PostItem> posts(count);
    if (stored) stored->assign(count, {});
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // One job per worker, each with a scratch text of its own.
    auto work = [&](std::size_t) {
        std::string scratch;
        for (std::size_t i = next.fetch_add(1); i < count && !failed; i = next.fetch_add(1)) {
            if (stored) {
                auto read = parts.read_post_without_scans(i, scratch);
                if (!read) {
                    failed = true;
                    return;
                }
                (*stored)[i] = read->stored;
                posts[i] = std::move(read->post);
                continue;
            }
            auto post = parts.read_post(i);
            if (!post) {
                failed = true;
                return;
            }
            posts[i] = std::move(*post);
        }
    };
    const std::size_t width = std::min(parse_permits_, std::max<std::size_t>(count / 64, 1));
    if (co_await each_on_pool(io_, width, width, work)) failed = true;
    if (failed) co_return std::nullopt;
    co_return posts;
}

base::async::Task<base::Result<void>> FilesystemIndexSync::encode_missing_posts(
    const std::vector<std::shared_ptr<PostItem>>& posts, std::vector<std::string>& pieces) {
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].empty()) missing.push_back(i);
    const std::size_t width = std::min(parse_permits_, std::max<std::size_t>(missing.size() / 64, 1));
    // One job per worker, each encoding its share of the missing posts in order.
    auto work = [&posts, &pieces, &missing, width](std::size_t w) {
        const std::size_t begin = missing.size() * w / width, end = missing.size() * (w + 1) / width;
        for (std::size_t at = begin; at < end; ++at) {
            const std::size_t i = missing[at];
            pieces[i] = snapshot_persist::encode_posts(std::span(posts[i].get(), 1));
        }
    };
    const std::size_t jobs = missing.empty() ? 0 : width;
    std::optional<base::Error> failed = co_await each_on_pool(io_, jobs, jobs, work);
    if (failed) co_return std::unexpected(std::move(*failed).context("spawn_blocking failed"));
    co_return base::Result<void>{};
}

base::async::Task<bool> FilesystemIndexSync::read_unread_scans(
    const Accepted& accepted, std::vector<std::shared_ptr<PostItem>>& posts,
    const std::vector<std::pair<std::size_t, std::size_t>>& unread) {
    std::atomic<bool> failed{false};
    auto read = [&](std::size_t i) {
        if (failed) return;
        const auto [at, stored_at] = unread[i];
        const StoredScans held = accepted.stored[stored_at];
        if (!held.links && !held.resources) return;
        auto whole = accepted.read_whole_post(stored_at);
        if (!whole) {
            failed = true;
            return;
        }
        posts[at]->content_resources = std::move(whole->content_resources);
        // Stored links were taken as they are; lacking ones may have been read from the note.
        if (held.links) posts[at]->outgoing_links = std::move(whole->outgoing_links);
    };
    const std::size_t width = std::min(parse_permits_, std::max<std::size_t>(unread.size() / 64, 1));
    if (co_await each_on_pool(io_, width, unread.size(), read)) failed = true;
    co_return !failed;
}

base::async::Task<base::Result<std::optional<FilesystemIndexSync::Accepted>>> FilesystemIndexSync::load_accepted(
    const content_work_fp::ContentWorkFingerprint& fingerprint) {
    if (use_ == IndexUse::Lookups) {
        // The posts without their content scans, read and decoded at once, when the file is of
        // the form this writer writes; otherwise as below.
        auto load_scanless = [this] { return snapshot_.load_without_scans(); };
        auto scanless = co_await io_.spawn_blocking(std::move(load_scanless));
        if (!scanless) co_return std::unexpected(std::move(scanless.error()));
        if (!*scanless) co_return std::unexpected(std::move(scanless->error()));
        if (auto& read = **scanless) {
            std::optional<Accepted> accepted;
            if (read->envelope.work_fp_digest == fingerprint.digest()) {
                accepted.emplace();
                accepted->envelope = std::move(read->envelope);
                accepted->shared_posts = std::move(read->posts);
                accepted->whole_posts = std::move(read->whole_posts);
                accepted->stored = std::move(read->stored);
            }
            co_return accepted;
        }
    }
    auto load_split = [this] { return snapshot_.load_split(); };
    auto split = co_await io_.spawn_blocking(std::move(load_split));
    if (!split) co_return std::unexpected(std::move(split.error()));
    if (!*split) co_return std::unexpected(std::move(split->error()));
    std::optional<Accepted> accepted;
    bool decided = false;  // accepted or refused without the whole file's decode
    if (auto& parts = **split) {
        decided = parts->head.work_fp_digest != fingerprint.digest();
        if (!decided) {
            std::vector<StoredScans> stored;
            const bool lookups = use_ == IndexUse::Lookups;
            auto posts = co_await decode_posts(*parts, lookups ? &stored : nullptr);
            if (posts) {
                accepted.emplace();
                accepted->envelope = std::move(parts->head);
                accepted->envelope.posts = std::move(*posts);
                if (lookups) {
                    accepted->unread = std::move(*parts);
                    accepted->stored = std::move(stored);
                }
                decided = true;
            }
        }
        parts.reset();
    }
    if (!decided) {
        // Not a snapshot of this writer's form, or a post that does not decode: the decode of
        // the whole file tells what is wrong.
        auto load_snapshot = [this] { return snapshot_.load(); };
        auto loaded = co_await io_.spawn_blocking(std::move(load_snapshot));
        if (!loaded) co_return std::unexpected(std::move(loaded.error()));
        if (!*loaded) co_return std::unexpected(std::move(loaded->error()));
        if (**loaded && (**loaded)->work_fp_digest == fingerprint.digest()) {
            accepted.emplace();
            accepted->envelope = std::move(***loaded);
        }
    }
    co_return accepted;
}

base::async::Task<base::Result<FilesystemIndexSync::ListedNotes>> FilesystemIndexSync::list_notes(bool take_stats) {
    auto list_top = [this] { return content_entries(content_root_, content_root_); };
    auto top = co_await io_.spawn_blocking(std::move(list_top));
    if (!top) co_return std::unexpected(std::move(top.error()));
    std::vector<std::vector<fs::path>> below(top->size());
    std::vector<std::vector<base::Result<parse::FileStat>>> below_stats(take_stats ? top->size() : 0);
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < top->size(); ++i)
        if ((*top)[i].folder) folders.push_back(i);
    // Each folder's notes are picked out where it is walked, and their metadata taken there while
    // the folder's entries are at hand, unless it holds many.
    std::optional<base::Error> failed = co_await each_on_pool(io_, parse_permits_, folders.size(), [&](std::size_t f) {
        const std::size_t i = folders[f];
        below[i] = walk_content_files(content_root_, (*top)[i].path);
        std::erase_if(below[i], [](const fs::path& path) { return !parse::is_markdown(path); });
        if (take_stats && below[i].size() <= kStatsWithWalk) {
            below_stats[i].resize(below[i].size());
            parse::file_stats(below[i], 0, below[i].size(), below_stats[i]);
        }
    });
    if (failed) co_return std::unexpected(std::move(*failed).context("spawn_blocking failed"));
    std::size_t count = 0;
    for (std::size_t i = 0; i < top->size(); ++i) count += (*top)[i].folder ? below[i].size() : 1;
    ListedNotes listed;
    listed.paths.reserve(count);
    if (take_stats) listed.stats.reserve(count);
    // The stretches of notes whose metadata is still to be taken.
    std::vector<std::pair<std::size_t, std::size_t>> untaken;
    auto leave_untaken = [&untaken](std::size_t begin, std::size_t end) {
        if (!untaken.empty() && untaken.back().second == begin) {
            untaken.back().second = end;
        } else if (begin < end) {
            untaken.emplace_back(begin, end);
        }
    };
    for (std::size_t i = 0; i < top->size(); ++i) {
        const std::size_t at = listed.paths.size();
        if (!(*top)[i].folder && parse::is_markdown((*top)[i].path)) listed.paths.push_back(std::move((*top)[i].path));
        for (auto& path : below[i]) listed.paths.push_back(std::move(path));
        if (!take_stats) continue;
        if ((*top)[i].folder && below_stats[i].size() == below[i].size()) {
            std::move(below_stats[i].begin(), below_stats[i].end(), std::back_inserter(listed.stats));
        } else {
            listed.stats.resize(listed.paths.size(), base::Result<parse::FileStat>{});
            leave_untaken(at, listed.paths.size());
        }
    }
    if (untaken.empty()) co_return listed;
    // In runs of neighbours, which mostly share a folder, up to the permit count at a time.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (const auto& [begin, end] : untaken)
        for (std::size_t at = begin; at < end; at += kStatRun) runs.emplace_back(at, std::min(end, at + kStatRun));
    auto stat_run = [&listed, &runs](std::size_t r) {
        parse::file_stats(listed.paths, runs[r].first, runs[r].second, listed.stats);
    };
    failed = co_await each_on_pool(io_, parse_permits_, runs.size(), stat_run);
    if (failed) co_return std::unexpected(std::move(*failed).context("spawn_blocking failed"));
    co_return listed;
}

base::async::Task<base::Result<SyncReport>> FilesystemIndexSync::cold_start() {
    const auto turn = co_await base::async::acquire(turn_);
    co_return co_await cold_start_in_turn();
}

base::async::Task<base::Result<SyncReport>> FilesystemIndexSync::cold_start_in_turn(bool use_snapshot) {
    const auto start = std::chrono::steady_clock::now();
    SyncReport report;
    const auto site = runtime();
    if (!site) co_return base::err::fail("publish runtime is gone");

    const std::string base_prefix = index_->load_snapshot()->base_prefix;
    const auto fingerprint =
        content_work_fp::ContentWorkFingerprint::from_parts(content_root_, site->serve_args()->lang, base_prefix);

    // The notes are listed while the snapshot loads; for a lookup index, their metadata is taken
    // then as well.
    auto walking = io_.spawn(list_notes(use_ == IndexUse::Lookups));
    base::Result<std::optional<Accepted>> loaded = std::optional<Accepted>{};
    if (use_snapshot) loaded = co_await load_accepted(fingerprint);
    // The accepted snapshot's posts are found by path from here on, made while the notes may
    // still be listed.
    CachedPosts cached;
    StoredPosts stored_posts;
    std::vector<std::string> cached_paths;  // what the keys of `cached` view, when the posts are listed
    if (loaded && *loaded) {
        Accepted& read = **loaded;
        stored_posts.listed = std::move(read.envelope.posts);
        read.envelope.posts.clear();
        stored_posts.shared = std::move(read.shared_posts);
        const std::size_t count = stored_posts.size();
        const bool listed = stored_posts.shared.empty();
        cached.reserve(count);
        if (listed) cached_paths.reserve(count);  // never moved while viewed
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& path = stored_posts[i].logical_path;
            CachedPost& entry = cached[listed ? std::string_view(cached_paths.emplace_back(path)) : path];
            entry.at = i;
            entry.unread_at.reset();
            if (read.scans_unread()) entry.unread_at = i;
        }
    }
    auto walked = co_await base::async::join(walking);
    if (!loaded) co_return std::unexpected(std::move(loaded.error()));
    std::optional<Accepted> accepted = std::move(*loaded);
    if (!walked) co_return std::unexpected(std::move(walked.error()));
    if (!*walked) co_return std::unexpected(std::move(walked->error()));
    std::vector<fs::path> notes = std::move((**walked).paths);
    std::vector<base::Result<parse::FileStat>> stats = std::move((**walked).stats);

    if (accepted) {
        base::log::event(base::log::Level::Info, kLogTarget, "loaded index snapshot for cold_start skip-parse",
                         {{"cached_posts", stored_posts.size()}});
    }
    const snapshot_persist::PersistedIndexEnvelope::Aliases no_aliases;
    const auto& cached_aliases = accepted ? accepted->envelope.aliases_by_path : no_aliases;
    const std::vector<StoredScans> none_unread;
    const auto& stored_scans = accepted ? accepted->stored : none_unread;

    // The content root is opened once for the notes parsed, and held while they are.
    const extend::fs_post::ContentRoot root(site->engine()->site()->content_root);
    Scan scan{*this,
              *site,
              cached,
              stored_posts,
              stored_scans,
              notes,
              stats,
              base_prefix,
              root,
              use_ == IndexUse::Site,
              std::vector<NoteOutcome>(notes.size())};
    {
        // A lookup index with a snapshot taken over looks most notes up rather than parsing them:
        // its workers take them in runs of neighbours, so that they do not write beside one
        // another's notes.
        const std::size_t run = accepted && !scan.read_reused ? kExamineRun : 1;
        const std::size_t count = notes.size();
        auto examine = [&scan, run, count](std::size_t r) {
            for (std::size_t i = r * run; i < std::min(count, (r + 1) * run); ++i) scan.examine(i);
        };
        const std::size_t runs = (count + run - 1) / run;
        std::optional<base::Error> failed = co_await each_on_pool(io_, parse_permits_, runs, examine);
        if (failed) co_return std::unexpected(std::move(*failed).context("spawn_blocking failed"));
    }

    if (accepted) {
        for (const auto& [path, post] : cached) report.deleted += post.met.load(std::memory_order_relaxed) ? 0 : 1;
    }
    // Notes whose posts were taken over unread stay so while the snapshot needs no writing on
    // their account: every stored post taken over, nothing parsed, and the rest of the snapshot
    // as the scan would write it, the notes' reference definitions being those it holds.
    // Otherwise they are read now, before any outcome is folded in.
    bool notes_unread = false;
    if (!scan.read_reused) {
        notes_unread = accepted && report.deleted == 0 && takes_over_all(scan.outcomes, cached.size()) &&
                       std::ranges::all_of(accepted->envelope.aliases_by_path,
                                           [&cached](const auto& entry) { return cached.contains(entry.first); }) &&
                       persist::head_matches_envelope(*index_, fingerprint, accepted->envelope);
        if (!notes_unread) {
            const std::size_t width = std::min(parse_permits_, std::max<std::size_t>(notes.size() / 64, 1));
            std::optional<base::Error> failed =
                co_await each_on_pool(io_, width, notes.size(), [&scan, &notes](std::size_t i) {
                    NoteOutcome& out = scan.outcomes[i];
                    if (!out.note_unread) return;
                    out.note_unread = false;
                    reuse(notes[i], std::move(out.post), out.links_stored, out);
                });
            if (failed) co_return std::unexpected(std::move(*failed).context("spawn_blocking failed"));
        }
    }

    // Views of the ids of the posts taken and of the paths of their outcomes, for the fold alone.
    std::unordered_map<std::string_view, std::string_view> ids;
    std::vector<std::shared_ptr<PostItem>> posts;
    std::vector<std::string> post_pieces;  // one per post: its encoding, or empty when not yet made
    std::unordered_map<std::string, std::vector<std::string>> aliases;
    std::unordered_map<std::string, std::string> ref_defs;
    bool completed = false;
    // Posts taken over with their content scans unread: where each is in `posts`, and its text.
    std::vector<std::pair<std::size_t, std::size_t>> unread_posts;
    posts.reserve(notes.size());
    post_pieces.reserve(notes.size());
    ids.reserve(notes.size());
    aliases.reserve(notes.size());
    // The alias and reference-definition tables are filled on the pool, each in walk order, while
    // the ids are checked and the posts taken here; the warnings of the notes before the first
    // failure are logged once all three are done, in walk order, before that failure is returned.
    const auto took = [](const NoteOutcome& out) {
        return out.kind == NoteOutcome::Kind::Reused || out.kind == NoteOutcome::Kind::Parsed;
    };
    // When the snapshot is written whatever else the fold finds (no snapshot taken over, or a
    // note parsed or gone), the tables are also copied into the sorted form the snapshot writes,
    // beside the fold and the rebuild (they are awaited before the write and before any return);
    // the index then takes the scan's aliases and reference definitions as lists in walk order,
    // which it writes by shard (no table of them is filled here).
    const bool snapshot_written_anyway =
        !accepted || report.deleted > 0 ||
        std::ranges::any_of(scan.outcomes, [](const NoteOutcome& out) { return out.kind == NoteOutcome::Kind::Parsed; });
    snapshot_persist::PersistedIndexEnvelope::Aliases sorted_aliases;
    std::map<std::string, std::string> sorted_ref_defs;
    // `into` takes each note's aliases in walk order; moved out of the outcomes when `Taken` is
    // an rvalue reference, copied otherwise.
    auto fill_aliases = [&scan, &cached_aliases, &took]<class Taken>(auto& into, std::type_identity<Taken>) {
        for (NoteOutcome& out : scan.outcomes) {
            if (!took(out)) continue;
            if (out.kind == NoteOutcome::Kind::Parsed) {
                into.insert_or_assign(out.logical_path, static_cast<Taken>(out.alias_urls));
            } else if (auto it = cached_aliases.find(out.logical_path); it != cached_aliases.end()) {
                into.insert_or_assign(out.logical_path, it->second);
            }
        }
    };
    auto fill_ref_defs = [&scan, &took]<class Taken>(auto& into, std::type_identity<Taken>) {
        for (NoteOutcome& out : scan.outcomes) {
            if (!took(out)) continue;
            if (!out.ref_defs) return;  // the fold fails there
            for (auto& [label, url] : *out.ref_defs)
                into.insert_or_assign(static_cast<Taken>(label), static_cast<Taken>(url));
        }
    };
    // The same entries as the index takes them when it alone gets them: listed in walk order.
    std::vector<std::pair<std::string, std::vector<std::string>>> alias_list;
    auto list_aliases = [&scan, &cached_aliases, &took, &alias_list] {
        alias_list.reserve(scan.outcomes.size());
        for (const NoteOutcome& out : scan.outcomes) {
            if (!took(out)) continue;
            if (out.kind == NoteOutcome::Kind::Parsed) {
                alias_list.emplace_back(out.logical_path, out.alias_urls);
            } else if (auto it = cached_aliases.find(out.logical_path); it != cached_aliases.end()) {
                alias_list.emplace_back(out.logical_path, it->second);
            }
        }
    };
    std::vector<std::pair<std::string, std::string>> ref_def_list;
    auto list_ref_defs = [&scan, &took, &ref_def_list] {
        std::size_t pairs = 0;
        for (const NoteOutcome& out : scan.outcomes)
            if (took(out) && out.ref_defs) pairs += out.ref_defs->size();
        ref_def_list.reserve(pairs);
        for (const NoteOutcome& out : scan.outcomes) {
            if (!took(out)) continue;
            if (!out.ref_defs) return;  // the fold fails there
            ref_def_list.insert(ref_def_list.end(), out.ref_defs->begin(), out.ref_defs->end());
        }
    };
    using Moved = std::type_identity<std::string&&>;
    using Copied = std::type_identity<const std::string&>;
    using MovedList = std::type_identity<std::vector<std::string>&&>;
    using CopiedList = std::type_identity<const std::vector<std::string>&>;
    std::vector<base::async::TaskHandle<base::Result<void>>> filling, sorting;
    if (snapshot_written_anyway) {
        filling.push_back(io_.spawn(io_.spawn_blocking([&] { list_aliases(); })));
        filling.push_back(io_.spawn(io_.spawn_blocking([&] { list_ref_defs(); })));
        sorting.push_back(io_.spawn(io_.spawn_blocking([&] { fill_aliases(sorted_aliases, CopiedList{}); })));
        sorting.push_back(io_.spawn(io_.spawn_blocking([&] { fill_ref_defs(sorted_ref_defs, Copied{}); })));
    } else if (!notes_unread) {
        filling.push_back(io_.spawn(io_.spawn_blocking([&] { fill_aliases(aliases, MovedList{}); })));
        filling.push_back(io_.spawn(io_.spawn_blocking([&] { fill_ref_defs(ref_defs, Moved{}); })));
    }
    // The first failure is at `folded`: a duplicate id, else the note's reference definitions.
    std::size_t folded = notes.size();
    std::optional<base::Error> duplicate;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        NoteOutcome& out = scan.outcomes[i];
        if (!took(out)) continue;
        // Taken first, so that `ids` views the id where it stays; what a failure leaves taken is
        // not used.
        posts.push_back(std::move(out.post));
        if (auto unique = ensure_unique_id(ids, posts.back()->id, out.logical_path); !unique)
            duplicate = std::move(unique.error());
        if (duplicate || !out.ref_defs) {
            folded = i;
            break;
        }
        if (out.kind == NoteOutcome::Kind::Reused) {
            completed = completed || out.completed;
            if (out.unread_at) unread_posts.emplace_back(posts.size() - 1, *out.unread_at);
            post_pieces.emplace_back();
            ++report.skipped;
        } else {
            post_pieces.push_back(std::move(out.encoded));
            ++report.parsed;
        }
    }
    std::optional<base::Error> fill_failed = co_await join_all(filling);
    for (std::size_t i = 0; i < folded; ++i) {
        const NoteOutcome& out = scan.outcomes[i];
        switch (out.kind) {
            case NoteOutcome::Kind::InvalidPath:
                base::log::warn(kLogTarget, "skip invalid path: {}: {}", paths::path_text(notes[i]),
                                out.error.display_chain());
                break;
            case NoteOutcome::Kind::StatFailed:
                base::log::warn(kLogTarget, "stat failed: {}: {}", paths::path_text(notes[i]),
                                out.error.display_chain());
                break;
            case NoteOutcome::Kind::LoadFailed: parse::log_parse_failure(notes[i], out.error); break;
            case NoteOutcome::Kind::Reused:
            case NoteOutcome::Kind::Parsed: break;
        }
    }
    if (duplicate || folded < notes.size() || fill_failed) (void)co_await join_all(sorting);
    if (duplicate) co_return std::unexpected(std::move(*duplicate));
    if (folded < notes.size()) co_return std::unexpected(std::move(scan.outcomes[folded].ref_defs.error()));
    if (fill_failed) co_return std::unexpected(std::move(*fill_failed).context("spawn_blocking failed"));

    if (notes_unread) {
        // Every stored post taken over, with the notes unread, and every alias path one of theirs:
        // the aliases and reference definitions are the snapshot's own, and go to the index as
        // lists of its entries (each key once). A path without aliases claims no URL, and the
        // look-ups find it as they find a path of no entry: it is left out.
        auto& stored_aliases = accepted->envelope.aliases_by_path;
        for (auto& [path, urls] : stored_aliases)
            if (!urls.empty()) alias_list.emplace_back(path, std::move(urls));
        auto& stored_ref_defs = accepted->envelope.ref_defs;
        ref_def_list.reserve(stored_ref_defs.size());
        for (auto& [label, url] : stored_ref_defs) ref_def_list.emplace_back(label, std::move(url));
    }
    // Every post of the accepted snapshot taken over as it was stored, and nothing else changed:
    // the snapshot on disk already holds what would be written.
    const bool posts_as_stored =
        accepted && report.parsed == 0 && report.deleted == 0 && report.skipped == cached.size() && !completed;

    // Without the posts, the envelope tells whether anything besides them changed. Unless every
    // post was taken over as stored, the posts are written whatever it holds, so those not encoded
    // where they were parsed (the ones taken over) are encoded (on several threads, before they
    // move into the index) while it is built.
    auto build = [this, &fingerprint, &aliases, &ref_defs] {
        return persist::build_envelope_from_scan(*index_, fingerprint, {}, aliases, ref_defs);
    };
    std::optional<snapshot_persist::PersistedIndexEnvelope> envelope;
    // With the notes unread, the rest of the snapshot is known to be as the scan would write it.
    if (posts_as_stored && !notes_unread &&
        !persist::scan_matches_envelope(*index_, fingerprint, aliases, ref_defs, accepted->envelope))
        envelope = build();
    if ((!posts_as_stored || envelope) && !unread_posts.empty()) {
        // The snapshot is written again: the posts taken over get the content scans left unread.
        if (!co_await read_unread_scans(*accepted, posts, unread_posts)) {
            (void)co_await join_all(sorting);
            // A scan that does not decode makes the snapshot one that does not decode.
            auto warn = [this] { (void)snapshot_.load(); };
            (void)co_await io_.spawn_blocking(std::move(warn));
            accepted.reset();
            cached.clear();
            stored_posts.clear();
            scan.outcomes.clear();
            co_return co_await cold_start_in_turn(false);
        }
    }
    std::optional<base::async::TaskHandle<base::Result<snapshot_persist::PersistedIndexEnvelope>>> building;
    if (!posts_as_stored && !envelope && !snapshot_written_anyway)
        building = io_.spawn(io_.spawn_blocking(std::move(build)));
    base::Result<void> encoded;
    if (building || envelope || snapshot_written_anyway) encoded = co_await encode_missing_posts(posts, post_pieces);
    if (!encoded) {
        if (building) (void)co_await base::async::join(*building);
        (void)co_await join_all(sorting);
        co_return std::unexpected(std::move(encoded.error()));
    }

    // The index takes its new state while the envelope is built and the snapshot written: a
    // failed write leaves the index with it, as one after the other would. While the envelope is
    // still to be built from the aliases and reference definitions, the index takes copies of them.
    auto reset = [this, &posts, &aliases, &ref_defs, &alias_list, &ref_def_list, texts_shared = building.has_value()] {
        vantle_publish_core::memory_index::snapshot::IndexRebuildInput input;
        if (use_ == IndexUse::Lookups)
            input.tables = vantle_publish_core::memory_index::snapshot::RebuildTables::PathsAndUrls;
        const auto state = index_->load_snapshot();
        input.shared_posts.assign(std::make_move_iterator(posts.begin()), std::make_move_iterator(posts.end()));
        if (texts_shared) {
            input.aliases_by_path = aliases;
            input.ref_defs = ref_defs;
        } else {
            input.aliases_by_path = std::move(aliases);
            input.ref_defs = std::move(ref_defs);
        }
        input.alias_list = std::move(alias_list);
        input.ref_def_list = std::move(ref_def_list);
        input.folders = *state->folders;
        input.default_project_template = state->default_project_template;
        input.default_theme_template = state->default_theme_template;
        index_->reset_posts(std::move(input));
    };
    auto resetting = io_.spawn(io_.spawn_blocking(std::move(reset)));
    base::Result<void> stored;
    if (snapshot_written_anyway) {
        if (std::optional<base::Error> failed = co_await join_all(sorting)) {
            stored = std::unexpected(std::move(*failed).context("spawn_blocking failed"));
        } else {
            envelope = persist::build_envelope_from_scan(*index_, fingerprint, {}, {}, {});
            envelope->aliases_by_path = std::move(sorted_aliases);
            envelope->ref_defs = std::move(sorted_ref_defs);
        }
    }
    // What the scan leaves behind is freed on the pool once the index holds its new state, so the
    // frees do not take processors (and heap locks) from the rebuild.
    struct ScanLeftovers {
        std::vector<fs::path> notes;
        std::vector<NoteOutcome> outcomes;
        CachedPosts cached;
        std::vector<std::string> cached_paths;
        StoredPosts stored_posts;
        std::optional<Accepted> accepted;
        std::unordered_map<std::string_view, std::string_view> ids;
    };
    auto leftovers = std::make_shared<ScanLeftovers>(std::move(notes), std::move(scan.outcomes), std::move(cached),
                                                     std::move(cached_paths), std::move(stored_posts),
                                                     std::move(accepted), std::move(ids));
    if (building) {
        auto built = co_await base::async::join(*building);
        if (!built) {
            stored = std::unexpected(std::move(built.error()));
        } else if (!*built) {
            stored = std::unexpected(std::move(built->error()));
        } else {
            envelope = std::move(**built);
        }
    }
    if (envelope && stored) {
        auto store = [this, &envelope, &post_pieces] { return snapshot_.store_with_posts(*envelope, post_pieces); };
        auto written = co_await io_.spawn_blocking(std::move(store));
        stored = written ? std::move(*written) : std::unexpected(std::move(written.error()));
    }

    auto reset_done = co_await base::async::join(resetting);
    io_.post_blocking([gone = std::move(leftovers)]() mutable { gone.reset(); });
    if (!reset_done) co_return std::unexpected(std::move(reset_done.error()));
    if (!*reset_done) co_return std::unexpected(std::move(reset_done->error()));
    if (!stored) co_return std::unexpected(std::move(stored.error()));
    report.snapshot_written = envelope ? 1 : 0;
    // What the index and the write leave behind is freed on the pool as well.
    struct WriteLeftovers {
        std::vector<std::string> post_pieces;
        std::optional<snapshot_persist::PersistedIndexEnvelope> envelope;
        std::unordered_map<std::string, std::vector<std::string>> aliases;
        std::unordered_map<std::string, std::string> ref_defs;
        std::vector<base::Result<parse::FileStat>> stats;
    };
    io_.post_blocking([gone = std::make_shared<WriteLeftovers>(std::move(post_pieces), std::move(envelope),
                                                                std::move(aliases), std::move(ref_defs),
                                                                std::move(stats))]() mutable { gone.reset(); });

    const auto state = index_->load_snapshot();
    const std::string message =
        fmt::format("cold_start done; memory index ready; more http://{}/__vantle/posts (path → URL details)",
                    listen_host(site->serve_args()->listen));
    base::log::event(base::log::Level::Info, kLogTarget, message,
                     {{"markdown_total", state->posts_by_path.size()},
                      {"entries", state->url_map.by_url.size()},
                      {"elapsed_ms", elapsed_ms(start)},
                      {"skipped", report.skipped},
                      {"parsed", report.parsed},
                      {"deleted", report.deleted}});
    co_return report;
}

}  // namespace vantle_publish::storage::fs_sync
