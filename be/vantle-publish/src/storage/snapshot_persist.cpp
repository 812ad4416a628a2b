#include "vantle_publish/storage/snapshot_persist.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "base/async/parallel.hpp"
#include "base/err/os_error.hpp"
#include "base/json/writer.hpp"
#include "base/log/log.hpp"
#include "base/os/read_to_end.hpp"
#include "base/os/unique_fd.hpp"
#include "base/utils/utils.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "storage/snapshot_text.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/storage/file_bytes.hpp"
#include "vantle_publish_core/dir_config_json.hpp"
#include "vantle_publish_core/domain_json.hpp"

namespace vantle_publish::storage::snapshot_persist {

namespace form = base::json::form;

namespace {

constexpr std::string_view kLogTarget = "vantle_publish::storage::snapshot_persist";

void write_aliases(base::json::Writer& w, const PersistedIndexEnvelope::Aliases& aliases) {
    w.begin_object();
    for (const auto& [path, urls] : aliases) {
        w.key(path).begin_array();
        for (const auto& url : urls) w.string(url);
        w.end_array();
    }
    w.end_object();
}

void write_optional_text(base::json::Writer& w, const std::optional<std::string>& text) {
    if (text) {
        w.string(*text);
    } else {
        w.null();
    }
}

// Posts and folders in their own JSON forms (a post leaves out its absent template and
// neighbours, a folder its unset settings), which the table's generic writer would write as null.
// `posts` writes the elements of the posts array.
template <class WritePosts>
void write_envelope_with(base::json::Writer& w, const PersistedIndexEnvelope& e, WritePosts&& posts) {
    w.begin_object();
    w.key("format_version").u64(e.format_version);
    w.key("work_fp_digest").string(e.work_fp_digest);
    w.key("work_fp_debug").string(e.work_fp_debug);
    w.key("base_prefix").string(e.base_prefix);
    w.key("posts").begin_array();
    posts(w);
    w.end_array();
    w.key("aliases_by_path");
    write_aliases(w, e.aliases_by_path);
    w.key("ref_defs").begin_object();
    for (const auto& [label, url] : e.ref_defs) w.key(label).string(url);
    w.end_object();
    w.key("folders");
    vantle_publish_core::dir_config::write_json(w, e.folders);
    w.key("default_project_template");
    write_optional_text(w, e.default_project_template);
    w.key("default_theme_template");
    write_optional_text(w, e.default_theme_template);
    w.key("meta_aliases");
    write_aliases(w, e.meta_aliases);
    w.end_object();
}

void write_envelope(base::json::Writer& w, const PersistedIndexEnvelope& e) {
    write_envelope_with(w, e, [&e](base::json::Writer& out) {
        for (const auto& post : e.posts) vantle_publish_core::domain::write_json(out, post);
    });
}

}  // namespace

const form::Record<PersistedIndexEnvelope>& form_record(std::type_identity<PersistedIndexEnvelope>) {
    using E = PersistedIndexEnvelope;
    static const form::Record<E> r{"PersistedIndexEnvelope",
                                   {
                                       form::required<&E::format_version>("format_version"),
                                       form::required<&E::work_fp_digest>("work_fp_digest"),
                                       form::required<&E::work_fp_debug>("work_fp_debug"),
                                       form::required<&E::base_prefix>("base_prefix"),
                                       form::required<&E::posts>("posts"),
                                       form::required<&E::aliases_by_path>("aliases_by_path"),
                                       form::required<&E::ref_defs>("ref_defs"),
                                       form::required<&E::folders>("folders"),
                                       form::optional<&E::default_project_template>("default_project_template"),
                                       form::optional<&E::default_theme_template>("default_theme_template"),
                                       form::required<&E::meta_aliases>("meta_aliases"),
                                   },
                                   &form::own_writer<&write_envelope>};
    return r;
}

std::string encode(const PersistedIndexEnvelope& envelope) {
    std::string out;
    base::json::Writer w(out);
    write_envelope(w, envelope);
    return out;
}

std::string encode_posts(std::span<const vantle_publish_core::domain::PostItem> posts) {
    std::string out;
    base::json::Writer w(out);
    w.begin_array();
    for (const auto& post : posts) vantle_publish_core::domain::write_json(w, post);
    w.end_array();
    out.pop_back();
    out.erase(0, 1);
    return out;
}

SnapshotFilePersist SnapshotFilePersist::from_work_dir(const std::filesystem::path& work_dir) {
    return SnapshotFilePersist(work_dir / "__vantle" / "cache" / "index-snapshot.json");
}

base::Result<std::optional<PersistedIndexEnvelope>> SnapshotFilePersist::load() const {
    struct stat st{};
    if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
    const std::string shown = paths::path_text(path_);
    auto bytes = read_file_bytes(path_);
    if (!bytes) return std::unexpected(base::err::os_error(bytes.error()).context("read index snapshot: " + shown));
    auto envelope = form::read<PersistedIndexEnvelope>(*bytes);
    if (!envelope) {
        const std::string message =
            fmt::format("index snapshot decode failed; ignoring: {}", form::failure_text(*bytes, envelope.error()));
        base::log::event(base::log::Level::Warn, kLogTarget, message, {{"path", shown}});
        return std::nullopt;
    }
    if (envelope->format_version != kFormatVersion) {
        base::log::event(base::log::Level::Warn, kLogTarget, "index snapshot format version mismatch; ignoring",
                         {{"path", shown}, {"stored", envelope->format_version}, {"expected", kFormatVersion}});
        return std::nullopt;
    }
    return std::move(*envelope);
}

namespace {

using ScanSpan = SplitSnapshot::ScanSpan;
using PostScans = SplitSnapshot::PostScans;

// Where the posts array and each of its elements lie in a snapshot of the object form; nothing
// when the text is not such an object or its posts are not an array of objects. What this does
// not check is checked by the decodes that follow: each element's, and that of the rest of the
// file with an empty array in place of the posts (which refuses the posts named twice).
struct PostsLayout {
    std::pair<std::size_t, std::size_t> array;  // begin and end of the whole array
    std::vector<std::pair<std::size_t, std::size_t>> elements;
    std::vector<PostScans> scans;  // one per element
};

// The elements of a run of the posts array, one after another from the one that begins at
// `start`, until the next would begin at or past `limit`, the array closes, or the text is not
// an array of objects there.
struct LayoutRun {
    enum class State { Open, Closed, Failed };
    std::size_t start = 0;
    State state = State::Failed;
    std::size_t next = 0;  // Open: where the next element begins; Closed: just past the array
    std::vector<std::pair<std::size_t, std::size_t>> elements;
    std::vector<PostScans> scans;
};

LayoutRun layout_run(std::string_view text, std::size_t start, std::size_t limit) {
    LayoutRun run;
    run.start = start;
    for (std::size_t at = start;;) {
        if (at >= limit) {
            run.state = LayoutRun::State::Open;
            run.next = at;
            return run;
        }
        if (at >= text.size() || text[at] != '{') return run;
        PostScans scans;
        std::size_t end = snapshot_text::walk_post_scans(text, at, scans);
        if (end == std::string_view::npos) {
            scans = {};
            end = snapshot_text::object_end(text, at);
            if (end == std::string_view::npos) return run;
        }
        run.elements.emplace_back(at, end - at);
        run.scans.push_back(scans);
        at = snapshot_text::skip_space(text, end);
        if (at >= text.size()) return run;
        if (text[at] == ']') {
            run.state = LayoutRun::State::Closed;
            run.next = at + 1;
            return run;
        }
        if (text[at] != ',') return run;
        at = snapshot_text::skip_space(text, at + 1);
    }
}

// Below this many bytes of posts, the array is laid out on this thread alone.
constexpr std::size_t kLayoutRun = std::size_t{1} << 20;

// The elements of the array that opens at `begin`: objects, separated by commas. A large array
// is cut into runs laid out side by side, each from the first post it seems to hold (a post as
// this writer writes it, which begins `,{"id":`); the runs are then joined in order, and a run
// whose start is not where the one before it ended is laid out again from there, so the result
// is the one-by-one layout's whatever the text.
std::optional<PostsLayout> array_layout(std::string_view text, std::size_t begin) {
    PostsLayout layout;
    layout.array.first = begin;
    const std::size_t first = snapshot_text::skip_space(text, begin + 1);
    if (first < text.size() && text[first] == ']') {
        layout.array.second = first + 1;
        return layout;
    }
    const std::size_t span = first < text.size() ? text.size() - first : 0;
    const std::size_t runs = std::clamp<std::size_t>(span / kLayoutRun, 1, 256);
    auto bound = [&](std::size_t k) { return k == runs ? std::string_view::npos : first + span / runs * k; };
    std::vector<LayoutRun> laid(runs);
    auto lay = [&](std::size_t k) -> base::Result<void> {
        std::size_t start = first;
        if (k > 0) {
            const std::size_t comma = text.find(snapshot_text::kNextPost, bound(k));
            if (comma == std::string_view::npos || comma + 1 >= bound(k + 1)) return {};
            start = comma + 1;
        }
        laid[k] = layout_run(text, start, bound(k + 1));
        return {};
    };
    if (runs == 1) {
        (void)lay(0);
    } else {
        (void)base::async::run_parallel(runs, lay);
    }
    std::size_t at = first;
    for (std::size_t k = 0; k < runs; ++k) {
        LayoutRun again;
        LayoutRun* run = &laid[k];
        if (run->elements.empty() || run->start != at) {
            again = layout_run(text, at, bound(k + 1));
            run = &again;
        }
        layout.elements.insert(layout.elements.end(), run->elements.begin(), run->elements.end());
        layout.scans.insert(layout.scans.end(), run->scans.begin(), run->scans.end());
        if (run->state == LayoutRun::State::Failed) return std::nullopt;
        if (run->state == LayoutRun::State::Closed) {
            layout.array.second = run->next;
            return layout;
        }
        at = run->next;
    }
    return std::nullopt;  // the last run ends only closed or failed
}

std::optional<PostsLayout> posts_layout(std::string_view text) {
    const std::size_t begin = snapshot_text::posts_array_begin(text);
    if (begin == std::string_view::npos) return std::nullopt;
    return array_layout(text, begin);
}

}  // namespace

base::Result<vantle_publish_core::domain::PostItem> SplitSnapshot::read_post(std::size_t i) const {
    const auto [offset, length] = post_spans[i];
    const std::string_view post_text = std::string_view(text).substr(offset, length);
    auto post = form::read<vantle_publish_core::domain::PostItem>(post_text);
    if (!post) return base::err::fail(form::failure_text(post_text, post.error()));
    return std::move(*post);
}

namespace {

// The content scans of a post that are arrays, in the order met (the rest of the post is left
// to its decode); nothing when the post is not an object of keys and values.
std::optional<std::vector<ScanSpan>> scan_spans(std::string_view post_text) {
    std::vector<ScanSpan> spans;
    if (snapshot_text::walk_post(post_text, 0, [&spans](const ScanSpan& span) { spans.push_back(span); }) ==
        std::string_view::npos)
        return std::nullopt;
    return spans;
}

}  // namespace

base::Result<SplitSnapshot::PostWithoutScans> SplitSnapshot::read_post_without_scans(std::size_t i,
                                                                                     std::string& scratch) const {
    const auto [offset, length] = post_spans[i];
    const std::string_view post_text = std::string_view(text).substr(offset, length);
    // A post that is no object of values is decoded whole, for the failure it gives.
    auto whole = [this, i]() -> base::Result<PostWithoutScans> {
        auto post = read_post(i);
        if (!post) return std::unexpected(std::move(post.error()));
        const bool links = !post->outgoing_links.empty(), resources = !post->content_resources.empty();
        PostWithoutScans out{std::move(*post), {links, resources}};
        out.post.content_resources.clear();
        out.post.outgoing_links.clear();
        return out;
    };
    std::optional<std::vector<ScanSpan>> walked;
    std::span<const ScanSpan> spans;
    if (i < post_scans.size() && post_scans[i].known) {
        spans = std::span(post_scans[i].at, post_scans[i].count);
    } else {
        walked = scan_spans(post_text);
        if (!walked) return whole();
        spans = *walked;
    }
    PostWithoutScans out;
    const std::string_view emptied = snapshot_text::without_scans(post_text, spans, out.stored, scratch);
    auto post = form::read<vantle_publish_core::domain::PostItem>(emptied);
    if (!post) return whole();
    out.post = std::move(*post);
    return out;
}

namespace {

// The bytes of a file as `read_file_bytes` gives them, a large file read in runs side by side:
// the copy out of the page cache is most of the time one thread takes to read a large snapshot.
// A file whose length changes meanwhile is read again, one read after another.
std::expected<std::string, std::error_code> read_in_runs(const std::filesystem::path& path) {
    constexpr std::size_t kRun = std::size_t{8} << 20;
    const base::os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(std::error_code(errno, std::generic_category()));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size < 2 * kRun) return base::os::read_to_end(fd.get(), size);
    std::atomic<bool> whole{true};
    std::string out;
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
        auto read_run = [&](std::size_t i) -> base::Result<void> {
            std::size_t at = i * kRun;
            const std::size_t end = std::min(size, at + kRun);
            while (at < end) {
                const ssize_t n = ::pread(fd.get(), data + at, end - at, static_cast<off_t>(at));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    whole = false;
                    return {};
                }
                at += static_cast<std::size_t>(n);
            }
            return {};
        };
        (void)base::async::run_parallel((size + kRun - 1) / kRun, read_run);
        return size;
    });
    char past = 0;
    if (whole && ::pread(fd.get(), &past, 1, static_cast<off_t>(size)) == 0) return out;
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return base::os::read_to_end(fd.get(), size);
}

}  // namespace

base::Result<std::optional<SplitSnapshot>> SnapshotFilePersist::load_split() const {
    struct stat st{};
    if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
    auto bytes = read_in_runs(path_);
    if (!bytes) {
        return std::unexpected(
            base::err::os_error(bytes.error()).context("read index snapshot: " + paths::path_text(path_)));
    }
    auto layout = posts_layout(*bytes);
    if (!layout) return std::nullopt;
    const std::string_view text = *bytes;
    std::string rest;
    rest.reserve(text.size() - (layout->array.second - layout->array.first) + 2);
    rest.append(text.substr(0, layout->array.first)).append("[]").append(text.substr(layout->array.second));
    auto head = form::read<PersistedIndexEnvelope>(rest);
    if (!head || head->format_version != kFormatVersion) return std::nullopt;
    return SplitSnapshot{std::move(*bytes), std::move(*head), std::move(layout->elements), std::move(layout->scans)};
}

base::Result<void> SnapshotFilePersist::store(const PersistedIndexEnvelope& envelope) const {
    const std::string text = encode(envelope);
    const std::string_view whole = text;
    return write_parts(std::span(&whole, 1));
}

base::Result<void> SnapshotFilePersist::store_with_posts(const PersistedIndexEnvelope& head,
                                                         std::span<const std::string> post_pieces) const {
    // The envelope without posts, cut where its posts array opens; the pieces go in between as
    // they are, so the posts' bytes are never copied into one text.
    std::string frame;
    std::size_t posts_at = 0;
    base::json::Writer w(frame);
    write_envelope_with(w, head, [&frame, &posts_at](base::json::Writer&) { posts_at = frame.size(); });
    const std::string_view framed = frame;
    std::vector<std::string_view> parts;
    parts.reserve(2 * post_pieces.size() + 2);
    parts.push_back(framed.substr(0, posts_at));
    for (const auto& piece : post_pieces) {
        if (piece.empty()) continue;
        if (parts.size() > 1) parts.emplace_back(",");
        parts.push_back(piece);
    }
    parts.push_back(framed.substr(posts_at));
    return write_parts(parts);
}

base::Result<void> SnapshotFilePersist::write_parts(std::span<const std::string_view> parts) const {
    const std::string shown = paths::path_text(path_);
    if (auto ready = base::utils::ensure_file_path_ready(path_); !ready)
        return std::unexpected(std::move(ready.error()).context("prepare snapshot path: " + shown));
    // Not flushed to disk: a file that a power loss spoils is one the next start does not decode
    // and writes again after a full parse.
    if (auto ec = vnkn_serve::fs::replace_file(path_, parts, vnkn_serve::fs::Flush::cached))
        return std::unexpected(base::err::os_error(ec).context("write index snapshot: " + shown));
    return {};
}

}  // namespace vantle_publish::storage::snapshot_persist
