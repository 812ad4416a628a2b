#include "find/replace.hpp"

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <set>

#include "base/async/processors.hpp"
#include "base/err/os_error.hpp"
#include "base/os/read_to_end.hpp"
#include "base/text/utf8.hpp"
#include "find/hits.hpp"
#include "find/ordered_ahead.hpp"
#include "fs/file_io.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "quillo_utils/newlines.hpp"
#include "quillo_utils/rel_path.hpp"
#include "quillo_utils/safe_join.hpp"

namespace vnkn_serve::find {

namespace sfs = std::filesystem;

namespace {

// The files read, changed and staged ahead of the one put in place, at least.
constexpr std::size_t kStagedAhead = 64;

std::unexpected<fs::FsError> bad_range(std::string message) { return fs::fs_fail("bad_range", std::move(message)); }

bool on_boundary(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Positions sorted, each non-empty, none overlapping the one before (touching is fine).
fs::FsResult<void> check_positions(const std::vector<MatchedPosition>& positions) {
    std::uint64_t previous_end = 0;
    for (const auto& p : positions) {
        if (p.start < previous_end || p.start >= p.end) return bad_range("matched positions not sorted or overlapping");
        previous_end = p.end;
    }
    return {};
}

std::string expanded(const std::string& replacement, const base::regex::Groups& groups,
                     const base::regex::UserPattern& pattern) {
    std::string out;
    base::regex::expand_replacement(out, replacement, groups, pattern.group_names());
    return out;
}

struct Changed {
    std::string text;
    std::set<std::uint64_t> excluded_starts;
};

// The positions applied in order to `text`, each range moved by what the replacements before it
// changed. A range is replaced only when the pattern matches all of it.
fs::FsResult<Changed> apply_positions(const std::string& text, const std::vector<MatchedPosition>& positions,
                                      const base::regex::UserPattern& pattern, const std::string& replacement) {
    Changed changed;
    changed.text.reserve(text.size());
    std::size_t copied = 0;
    __int128 shift = 0;
    for (const auto& p : positions) {
        const __int128 start = static_cast<__int128>(p.start) + shift;
        const __int128 end = static_cast<__int128>(p.end) + shift;
        if (start < 0 || end < 0) return bad_range("offset overflow");
        if (p.exclude) {
            changed.excluded_starts.insert(static_cast<std::uint64_t>(start));
            continue;
        }
        if (!p.replace) continue;
        // Ranges after the last replaced one still lie where they lay in `text`.
        if (p.end > text.size()) return bad_range("range out of bounds");
        if (!on_boundary(text, p.start) || !on_boundary(text, p.end))
            return bad_range("range not on a character boundary");
        const std::string_view piece = std::string_view(text).substr(p.start, p.end - p.start);
        auto whole = pattern.match_whole(piece);
        if (!whole) return fs::fs_fail("regex", whole.error().message());
        changed.text.append(text, copied, p.start - copied);
        if (*whole) {
            const std::string result = expanded(replacement, **whole, pattern);
            changed.text += result;
            shift += static_cast<__int128>(result.size()) - static_cast<__int128>(piece.size());
        } else {
            changed.text += piece;
        }
        copied = p.end;
    }
    changed.text.append(text, copied);
    return changed;
}

// A listed file's text (line breaks as LF) and the file as it was read, which its new text may
// replace only while it stays so.
struct ReadText {
    std::string text;
    fs::FileSeen seen;
};

fs::FsResult<ReadText> read_text(const sfs::path& root, const std::string& rel) {
    auto target = fs::detail::open_target(root, rel, fs::Guard::strict, O_RDONLY | O_CLOEXEC);
    if (!target) return std::unexpected(std::move(target.error()));
    if (!target->fd) return std::unexpected(fs::detail::io(std::make_error_code(std::errc::no_such_file_or_directory)));
    auto bytes = base::os::read_to_end(target->fd.get(), static_cast<std::uint64_t>(target->st.st_size));
    if (!bytes) return std::unexpected(fs::detail::io(bytes.error()));
    if (!base::text::is_valid_utf8(*bytes))
        return std::unexpected(fs::detail::io_text("stream did not contain valid UTF-8"));
    std::string text = newlines::normalize_newlines(std::string(*bytes));
    return ReadText{std::move(text), fs::FileSeen::of(target->st, std::move(*bytes))};
}

// A listed file's new text, written and flushed beside it but not yet in place, and its item.
struct Staged {
    std::optional<fs::StagedFile> file;  // none: the file stays as it is
    fs::FileSeen seen;                   // what the new text may replace
    std::string path;                    // as the answer names it
    std::optional<FoundedItem> item;
};

fs::FsResult<fs::StagedFile> stage_text(const sfs::path& root, const std::string& rel, const std::string& text,
                                        int staging, fs::CommitBatch& batch) {
    fs::MadeDirs made;
    auto folder = fs::open_target_folder(root, rel, made);
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto staged = fs::StagedFile::write_at(folder->folder.get(), folder->name, text, staging, &batch);
    if (!staged) return std::unexpected(fs::detail::io(staged.error()));
    return std::move(*staged);
}

// One listed file read and changed, its new text staged; its item in position mode.
fs::FsResult<Staged> replace_part_in_file(const sfs::path& root, const FindedMatchFile& file,
                                          const ReplacePatterns& patterns, const Replacement& replacement,
                                          int staging, fs::CommitBatch& batch) {
    const std::string rel(rel_path::without_leading_slashes(file.path));
    auto read = read_text(root, rel);
    if (!read) return std::unexpected(std::move(read.error()));
    const std::string* text = &read->text;

    if (!file.matched || file.matched->empty()) {
        auto finder = patterns.search.finder(*text);
        if (!finder) return fs::fs_fail("regex", finder.error().message());
        auto replaced = base::regex::replace_all(*text, *finder, replacement.text, patterns.search.group_names());
        if (!replaced) return fs::fs_fail("regex", replaced.error().message());
        if (!*replaced) return Staged{};
        auto staged = stage_text(root, rel, **replaced, staging, batch);
        if (!staged) return std::unexpected(std::move(staged.error()));
        return Staged{std::move(*staged), std::move(read->seen), rel_path::normalize_rel_path(file.path), std::nullopt};
    }

    auto changed = apply_positions(*text, *file.matched, patterns.search, replacement.text);
    if (!changed) return std::unexpected(std::move(changed.error()));
    auto hits = find_in_str(changed->text, patterns.search);
    if (!hits) return std::unexpected(std::move(hits.error()));
    bool open_hit = false;
    for (auto& hit : *hits) {
        hit.exclude = changed->excluded_starts.contains(hit.start);
        open_hit = open_hit || !*hit.exclude;
        if (replacement.preview) {
            auto shown = preview_summary(hit.summary, patterns.summary, *replacement.preview);
            if (!shown) return std::unexpected(std::move(shown.error()));
            hit.replaced = std::move(*shown);
        }
    }
    auto staged = stage_text(root, rel, changed->text, staging, batch);
    if (!staged) return std::unexpected(std::move(staged.error()));
    Staged out{std::move(*staged), std::move(read->seen), rel_path::normalize_rel_path(file.path), std::nullopt};
    if (open_hit) out.item = FoundedItem{out.path, std::move(*hits)};
    return out;
}

}  // namespace

Replacement make_safe_replaced(const std::optional<std::string>& replaced, bool regex) {
    Replacement out;
    if (!replaced) return out;
    if (regex) {
        out.text = *replaced;
    } else {
        for (char c : *replaced) {
            if (c == '$') out.text += '$';
            out.text += c;
        }
    }
    out.preview = "${0}<em>" + out.text + "</em>";
    return out;
}

fs::FsResult<std::string> preview_summary(const std::string& summary, const base::regex::UserPattern& summary_pattern,
                                          std::string_view preview) {
    auto finder = summary_pattern.finder(summary);
    if (!finder) return fs::fs_fail("regex", finder.error().message());
    auto found = (*finder)(0);
    if (!found) return fs::fs_fail("regex", found.error().message());
    if (!*found) return summary;
    const auto& groups = **found;
    const auto start = static_cast<std::size_t>(groups[0]->data() - summary.data());
    std::string out = summary.substr(0, start);
    base::regex::expand_replacement(out, preview, groups, summary_pattern.group_names());
    out.append(summary, start + groups[0]->size());
    return out;
}

fs::FsResult<std::vector<PreviewSourceItem>> replace_preview(std::vector<PreviewSourceItem> source,
                                                             const base::regex::UserPattern& summary_pattern,
                                                             std::string_view preview) {
    for (auto& item : source) {
        for (auto& summary : item.summary) {
            auto shown = preview_summary(summary, summary_pattern, preview);
            if (!shown) return std::unexpected(std::move(shown.error()));
            summary = std::move(*shown);
        }
    }
    return source;
}

fs::FsResult<ReplaceOut> replace_in_files(const sfs::path& root, const std::vector<FindedMatchFile>& files,
                                          const ReplacePatterns& patterns, const Replacement& replacement,
                                          FileLocks& locks, fs::WriteTurns& turns, const RunBlocking& pool) {
    std::vector<sfs::path> guarded;
    guarded.reserve(files.size());
    for (const auto& file : files) {
        auto path = fs::safe_join(root, rel_path::without_leading_slashes(file.path));
        if (!path) return std::unexpected(std::move(path.error()));
        if (file.matched)
            if (auto sorted = check_positions(*file.matched); !sorted) return std::unexpected(sorted.error());
        guarded.push_back(std::move(*path));
    }
    // Each file is locked from its reading to its writing, all of them in one order, so requests
    // that list the same files wait for each other instead of for each other's locks.
    std::vector<std::string> keys;
    for (const auto& path : guarded) keys.push_back(path.string());
    std::sort(keys.begin(), keys.end());
    const bool listed_twice = std::adjacent_find(keys.begin(), keys.end()) != keys.end();
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<std::unique_ptr<FileLocks::Held>> held;
    for (auto& key : keys) held.push_back(std::make_unique<FileLocks::Held>(locks, std::move(key)));

    // One staging folder for the request's writes.
    base::os::UniqueFd root_fd(::open(root.c_str(), fs::kFolderFlags | O_CLOEXEC));
    if (!root_fd) return std::unexpected(fs::detail::io(base::err::errno_code(errno)));
    fs::StagingFolder staging(root_fd.get());
    // The old files are removed on the pool and the folders flushed once each when the request ends;
    // the new files staged ahead reach the disk together, one flush of the file system taking all
    // staged by then (a file listed twice is staged only when its turn comes, so flushes itself).
    fs::CommitBatch batch(pool, listed_twice ? -1 : root_fd.get());
    // Files are read, changed and staged ahead, and put in place in the order listed; a file listed
    // twice is read after its first change is in place. The window is wide so that each flush
    // takes many files.
    OrderedAhead<fs::FsResult<Staged>> ahead(listed_twice ? RunBlocking{} : pool,
                                             std::max(kStagedAhead, 2 * base::async::available_processors()));
    ReplaceOut out;
    std::vector<std::string> written;
    const auto put_in_place = [&]() -> fs::FsResult<void> {
        auto staged = ahead.take();
        if (!staged) return std::unexpected(std::move(staged.error()));
        if (staged->file) {
            // A save that landed since the read is kept: the file is left as it is and named.
            auto committed = staged->file->commit_if_unchanged(staged->seen, &turns, &batch);
            if (!committed) return std::unexpected(fs::detail::io(committed.error()));
            if (*committed == fs::Committed::changed) {
                if (!out.skipped) out.skipped.emplace();
                out.skipped->push_back(SkippedFile{std::move(staged->path), std::string(kSkippedChanged)});
                return {};
            }
            written.push_back(std::move(staged->path));
        }
        if (staged->item) out.items.push_back(std::move(*staged->item));
        return {};
    };
    // A failure after some files were put in place names them.
    const auto failed = [&](fs::FsError error) -> std::unexpected<fs::FsError> {
        if (!written.empty()) {
            error.message += "; already replaced: ";
            for (std::size_t i = 0; i < written.size(); ++i) error.message += (i ? ", " : "") + written[i];
        }
        return std::unexpected(std::move(error));
    };
    for (const auto& file : files) {
        ahead.submit([&root, &file, &patterns, &replacement, &batch, fd = staging.fd()] {
            return replace_part_in_file(root, file, patterns, replacement, fd, batch);
        });
        while (ahead.full())
            if (auto done = put_in_place(); !done) return failed(std::move(done.error()));
    }
    while (!ahead.empty())
        if (auto done = put_in_place(); !done) return failed(std::move(done.error()));
    batch.finish();
    return out;
}

}  // namespace vnkn_serve::find
