// The snapshot's posts without their content scans, read from the file through small buffers:
// nearly all of a snapshot's bytes are its posts' outgoing links, which a look-up index does not
// read, so they are passed over where they are met instead of being held and walked again; links
// laid out as this writer writes them are passed over by their fixed texts and their strings.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "base/async/parallel.hpp"
#include "base/err/os_error.hpp"
#include "storage/snapshot_text.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/storage/snapshot_persist.hpp"
#include "vantle_publish_core/domain_json.hpp"

namespace vantle_publish::storage::snapshot_persist {

namespace form = base::json::form;
using vantle_publish_core::domain::PostItem;

namespace {

// What one buffer holds at a time; a post longer than half of it gets a larger one.
constexpr std::size_t kWindow = std::size_t{256} << 10;
// What a post is first taken to need ahead of it: the window moves on (keeping what it holds from
// the post on) only when less than that is left, so it moves little of what it holds.
constexpr std::size_t kPostAhead = std::size_t{16} << 10;
// Bytes of posts per run read side by side: at most this many, and fewer when that leaves
// processors without a run of their own, but no fewer than a window holds.
constexpr std::size_t kScanlessRun = std::size_t{1} << 20;
constexpr std::size_t kLeastScanlessRun = kWindow;

StoredPostTexts::Identity identity_of(const struct stat& st) {
    constexpr std::int64_t kNs = 1'000'000'000;
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec * kNs + st.st_mtim.tv_nsec};
}

// Why a read stopped: the error number of a failed read, or 0 when the file ended before the
// size it had when opened (it is being written again).
struct ReadStop {
    int error = 0;
};

// The read error "read index snapshot: {}" of a path.
base::Error read_error(const std::filesystem::path& path, const std::error_code& ec) {
    return base::err::os_error(ec).context("read index snapshot: " + paths::path_text(path));
}

// Fills `length` bytes at `data` from the file at `offset`.
std::expected<void, ReadStop> read_into(int fd, char* data, std::size_t length, std::size_t offset) {
    for (std::size_t have = 0; have < length;) {
        const ssize_t n = ::pread(fd, data + have, length - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(ReadStop{errno});
        if (n == 0) return std::unexpected(ReadStop{});
        have += static_cast<std::size_t>(n);
    }
    return {};
}

// `length` bytes of the file from `offset`.
std::expected<std::string, ReadStop> read_exactly(int fd, std::size_t offset, std::size_t length) {
    std::string out(length, '\0');
    if (auto read = read_into(fd, out.data(), length, offset); !read) return std::unexpected(read.error());
    return out;
}

// A stretch of the file held in one buffer, moved forward as it is asked for later bytes. Its
// reads go no further than `reach` unless asked for bytes past it, so that a reader of a part of
// the file reads little beyond that part.
class Window {
public:
    Window(int fd, std::size_t file_size, std::size_t reach = std::string_view::npos)
        : fd_(fd), file_size_(file_size), reach_(std::min(reach, file_size)) {}

    std::size_t end() const { return begin_ + held_.size(); }
    bool reaches_end() const { return end() >= file_size_; }
    // The held bytes from file offset `at` on; `at` lies in what `hold` last held.
    std::string_view from(std::size_t at) const { return std::string_view(held_).substr(at - begin_); }

    // Holds the bytes from `at` on, at least `want` of them unless the file ends first; what lies
    // before `at` is let go.
    std::expected<void, ReadStop> hold(std::size_t at, std::size_t want) {
        const std::size_t goal = std::min(file_size_, at + want);
        if (at >= begin_ && goal <= end()) return {};
        if (at >= begin_ && at <= end()) {
            held_.erase(0, at - begin_);
        } else {
            held_.clear();
        }
        begin_ = at;
        const std::size_t have = held_.size();
        const std::size_t size = std::min(std::max(kWindow, goal - at), std::max(goal, reach_) - at);
        // Filled by the read alone; a read that stops keeps what came before it. The room handed
        // over may be larger than asked for (this standard library passes on what it allocated).
        std::optional<ReadStop> stop;
        held_.resize_and_overwrite(size, [&](char* data, std::size_t) {
            auto read = read_into(fd_, data + have, size - have, at + have);
            if (read) return size;
            stop = read.error();
            return have;
        });
        if (stop) return std::unexpected(*stop);
        return {};
    }

    // The first byte at or after `pos` that is not white space, with `pos` moved to it; nothing
    // when the file ends first or a read fails (then `stop` tells why).
    std::optional<char> next_char(std::size_t& pos, std::optional<ReadStop>& stop) {
        for (;;) {
            if (pos >= file_size_) return std::nullopt;
            if (auto held = hold(pos, 1); !held) {
                stop = held.error();
                return std::nullopt;
            }
            const std::string_view view = from(pos);
            const std::size_t k = snapshot_text::skip_space(view, 0);
            pos += k;
            if (k < view.size()) return view[k];
        }
    }

private:
    int fd_;
    std::size_t file_size_;
    std::size_t reach_;
    std::size_t begin_ = 0;
    std::string held_;
};

// The posts of a run of the posts array, one after another from the one that begins at `start`
// (or, when `seek`, from the first that seems to begin at or after it), until the next would
// begin at or past `limit`, the array closes, or the text is not an array of posts there.
struct ScanlessRun {
    enum class State { Open, Closed, Failed };
    std::size_t start = 0;
    State state = State::Failed;
    std::size_t next = 0;  // Open: where the next post begins; Closed: just past the array
    std::vector<std::shared_ptr<PostItem>> posts;
    std::vector<StoredScans> stored;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::optional<ReadStop> stop;  // a read that failed
};

ScanlessRun scanless_run(int fd, std::size_t file_size, std::size_t start, std::size_t limit, bool seek) {
    constexpr auto npos = std::string_view::npos;
    ScanlessRun run;
    // The run reads up to its limit and the post that begins before it, which is first taken to
    // need no more than a post's usual room.
    Window window(fd, file_size, limit >= file_size ? file_size : limit + kPostAhead);
    auto hold = [&](std::size_t at, std::size_t want) {
        auto held = window.hold(at, want);
        if (!held) run.stop = held.error();
        return held.has_value();
    };
    if (seek) {
        std::size_t comma = npos;
        for (std::size_t pos = start; comma == npos;) {
            if (pos >= file_size || pos >= limit || !hold(pos, kWindow)) return run;
            const std::string_view view = window.from(pos);
            const std::size_t k = view.find(snapshot_text::kNextPost);
            if (k != npos) {
                comma = pos + k;
            } else if (window.reaches_end()) {
                return run;
            } else {
                pos += view.size() - (snapshot_text::kNextPost.size() - 1);
            }
        }
        if (comma + 1 >= limit) return run;
        start = comma + 1;
    }
    run.start = start;
    std::string scratch;
    for (std::size_t at = start;;) {
        if (at >= limit) {
            run.state = ScanlessRun::State::Open;
            run.next = at;
            return run;
        }
        if (at >= file_size) return run;
        std::size_t end = npos;
        SplitSnapshot::PostScans scans;
        for (std::size_t want = kPostAhead;; want *= 2) {
            if (!hold(at, want)) return run;
            const std::string_view view = window.from(at);
            if (view.front() != '{') return run;
            end = snapshot_text::walk_post_scans(view, 0, scans, true);
            if (end != npos) break;
            // Not an object of keys and values, or longer than what is held.
            if (window.reaches_end() || snapshot_text::object_end(view, 0) != npos) return run;
            want = std::max(want, view.size());
        }
        if (!scans.known) return run;
        StoredScans held;
        auto post = form::read<PostItem>(snapshot_text::without_scans(
            window.from(at).substr(0, end), std::span(scans.at, scans.count), held, scratch));
        if (!post) return run;
        if (run.posts.empty()) {
            // Room for as many posts as the run holds at this one's length, so that the lists grow
            // (and move their posts, and ask the heap for ever larger blocks) seldom if at all.
            const std::size_t expected = (std::min(limit, file_size) - at) / end + 1;
            run.posts.reserve(expected + expected / 4);
            run.stored.reserve(expected + expected / 4);
            run.spans.reserve(expected + expected / 4);
        }
        run.posts.push_back(std::make_shared<PostItem>(std::move(*post)));
        run.stored.push_back(held);
        run.spans.emplace_back(at, end);
        std::size_t pos = at + end;
        const std::optional<char> after = window.next_char(pos, run.stop);
        if (!after) return run;
        if (*after == ']') {
            run.state = ScanlessRun::State::Closed;
            run.next = pos + 1;
            return run;
        }
        if (*after != ',') return run;
        ++pos;
        if (!window.next_char(pos, run.stop)) return run;
        at = pos;
    }
}

}  // namespace

base::Result<PostItem> StoredPostTexts::read_post(std::size_t i) const {
    auto changed = [this] {
        return base::err::fail("index snapshot changed since it was read: " + paths::path_text(path_));
    };
    auto unchanged = [this]() -> base::Result<bool> {
        struct stat now{};
        if (::fstat(fd_.get(), &now) != 0) return std::unexpected(read_error(path_, {errno, std::generic_category()}));
        return identity_of(now) == read_as_;
    };
    auto before = unchanged();
    if (!before) return std::unexpected(std::move(before.error()));
    if (!*before) return changed();
    const auto [offset, length] = spans_[i];
    auto text = read_exactly(fd_.get(), offset, length);
    if (!text && text.error().error != 0)
        return std::unexpected(read_error(path_, {text.error().error, std::generic_category()}));
    auto after = unchanged();
    if (!after) return std::unexpected(std::move(after.error()));
    if (!text || !*after) return changed();
    auto post = form::read<PostItem>(*text);
    if (!post) return base::err::fail(form::failure_text(*text, post.error()));
    return std::move(*post);
}

base::Result<std::optional<ScanlessSnapshot>> SnapshotFilePersist::load_without_scans() const {
    constexpr auto npos = std::string_view::npos;
    struct stat st{};
    if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
    base::os::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(read_error(path_, {errno, std::generic_category()}));
    struct stat opened{};
    if (::fstat(fd.get(), &opened) != 0) return std::unexpected(read_error(path_, {errno, std::generic_category()}));
    if (S_ISDIR(opened.st_mode))
        return std::unexpected(read_error(path_, std::make_error_code(std::errc::is_a_directory)));
    const auto size = static_cast<std::size_t>(opened.st_size);
    // A read that fails is the load's error; a file that ends early is being written again, and
    // is left to the reads that hold it whole.
    auto stopped = [this](const ReadStop& stop) -> base::Result<std::optional<ScanlessSnapshot>> {
        if (stop.error == 0) return std::nullopt;
        return std::unexpected(read_error(path_, {stop.error, std::generic_category()}));
    };

    // Where the posts array opens, among the keys the first window holds.
    Window head(fd.get(), size);
    if (auto held = head.hold(0, kWindow); !held) return stopped(held.error());
    const std::size_t array_begin = snapshot_text::posts_array_begin(head.from(0));
    if (array_begin == npos) return std::nullopt;
    const std::string prefix(head.from(0).substr(0, array_begin));
    std::optional<ReadStop> stop;
    std::size_t first = array_begin + 1;
    const std::optional<char> opening = head.next_char(first, stop);
    if (stop) return stopped(*stop);
    if (!opening) return std::nullopt;

    // The posts in runs side by side, each from the first post it seems to hold; the runs are
    // joined in order, and a run whose start is not where the one before it ended is read again
    // from there, so the posts are those of a read from one post to the next.
    std::vector<std::shared_ptr<PostItem>> posts;
    std::vector<StoredScans> stored;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::size_t array_end = npos;
    if (*opening == ']') {
        array_end = first + 1;
    } else {
        const std::size_t span = size - first;
        const std::size_t runs = std::clamp<std::size_t>(
            std::max(span / kScanlessRun, base::async::parallel_runs(span, kLeastScanlessRun)), 1, 256);
        auto bound = [&](std::size_t k) { return k == runs ? npos : first + span / runs * k; };
        std::vector<ScanlessRun> laid(runs);
        auto lay = [&](std::size_t k) -> base::Result<void> {
            laid[k] = scanless_run(fd.get(), size, k == 0 ? first : bound(k), bound(k + 1), k > 0);
            return {};
        };
        if (runs == 1) {
            (void)lay(0);
        } else {
            (void)base::async::run_parallel(runs, lay);
        }
        std::size_t count = 0;
        for (const auto& run : laid) count += run.posts.size();
        posts.reserve(count);
        stored.reserve(count);
        spans.reserve(count);
        std::size_t at = first;
        for (std::size_t k = 0; k < runs && array_end == npos; ++k) {
            ScanlessRun again;
            ScanlessRun* run = &laid[k];
            if (run->posts.empty() || run->start != at) {
                again = scanless_run(fd.get(), size, at, bound(k + 1), false);
                run = &again;
            }
            if (run->stop) return stopped(*run->stop);
            if (run->state == ScanlessRun::State::Failed) return std::nullopt;
            std::move(run->posts.begin(), run->posts.end(), std::back_inserter(posts));
            stored.insert(stored.end(), run->stored.begin(), run->stored.end());
            spans.insert(spans.end(), run->spans.begin(), run->spans.end());
            if (run->state == ScanlessRun::State::Closed) array_end = run->next;
            at = run->next;
        }
        if (array_end == npos) return std::nullopt;  // the last run ends only closed or failed
    }

    // Everything but the posts, decoded as the split read decodes it.
    std::string rest = prefix + "[]";
    auto tail = read_exactly(fd.get(), array_end, size - array_end);
    if (!tail) return stopped(tail.error());
    rest += *tail;
    struct stat after{};
    if (::fstat(fd.get(), &after) != 0) return std::unexpected(read_error(path_, {errno, std::generic_category()}));
    char past = 0;
    const ssize_t beyond = ::pread(fd.get(), &past, 1, static_cast<off_t>(size));
    if (identity_of(after) != identity_of(opened) || beyond != 0) return std::nullopt;
    auto envelope = form::read<PersistedIndexEnvelope>(rest);
    if (!envelope || envelope->format_version != kFormatVersion) return std::nullopt;
    return ScanlessSnapshot{std::move(*envelope), std::move(posts), std::move(stored),
                            StoredPostTexts(path_, std::move(fd), identity_of(opened), std::move(spans))};
}

}  // namespace vantle_publish::storage::snapshot_persist
