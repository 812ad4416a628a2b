/*
 * Loads one Markdown note from disk as a post. The path is made absolute and checked by name
 * against the content root, then opened beneath the root's descriptor; metadata and text are both
 * read from that one open file, so they belong together even if the path is replaced meanwhile.
 * load_core_from_disk opens the root for a single call, while load_core_beneath takes a root that
 * is already open. Both end in load_placed, which reads and parses the note.
 */
#include "vantle_publish/extend/fs_post.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/err/os_error.hpp"
#include "base/os/read_to_end.hpp"
#include "base/text/utf8.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "vantle_publish/paths/file_time.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/serve_args.hpp"
#include "vantle_publish_core/path_util.hpp"
#include "vantle_publish_core/post_parse.hpp"
#include "vantle_publish_core/render/util.hpp"

namespace vantle_publish::extend::fs_post {

namespace fs = std::filesystem;
using vantle_publish_core::domain::PostItem;

namespace {

// Wraps the system error twice, first with the path and then with `outer` followed by the path, so
// `outer` has to bring its own separator, as in "read file failed: ".
base::Error file_error(int errnum, const fs::path& path, const std::string& outer) {
    return base::err::os_error(errnum).context(paths::path_text(path)).context(outer + paths::path_text(path));
}

// The note opened beneath the descriptor of the content root, links followed only inside it.
base::Result<base::os::UniqueFd> open_note(const ContentRoot& root, const fs::path& rel, const fs::path& absolute) {
    // A root that could not be opened is reported here, at the first note, with the error number
    // that ContentRoot kept.
    if (!root.is_open()) return std::unexpected(file_error(root.open_error(), absolute, "detect file meta failed: "));
    // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a FIFO; reads
    // of a regular file are not affected.
    auto file = vnkn_serve::fs::open_inside(root.fd(), rel, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!file) return std::unexpected(file_error(file.error().value(), absolute, "detect file meta failed: "));
    return std::move(*file);
}

// Where a note is: its absolute path, and the same below the content root.
struct NotePlace {
    fs::path absolute;
    fs::path rel;
};

base::Result<NotePlace> place_of(const fs::path& root, const fs::path& path) {
    // A relative path counts from the content root, not from the process's working folder.
    const fs::path candidate = path.is_absolute() ? path : root / path;
    auto absolute = serve::absolutize_path(candidate);
    if (!absolute) {
        return std::unexpected(
            std::move(absolute.error()).context("resolve path failed: " + paths::path_text(candidate)));
    }
    // This looks at names alone; where links lead is settled later, when open_note opens the file
    // beneath the root.
    if (!paths::starts_with_components(*absolute, root))
        return base::err::fail("not support read post out of directory");
    fs::path rel = paths::below_root(*absolute, root);
    return NotePlace{std::move(*absolute), std::move(rel)};
}

base::Result<LoadedPost> load_placed(const ContentRoot& root,
                                     const std::shared_ptr<vantle_publish_core::engine::PublishEngine>& engine,
                                     NotePlace place, std::optional<std::string> logical_path,
                                     std::optional<std::uint64_t> mtime_ns, std::optional<std::uint64_t> size) {
    const fs::path& rel = place.rel;
    fs::path& absolute = place.absolute;
    // A logical path from the caller wins; otherwise it is derived from the path below the root.
    std::string logical = logical_path
                              ? std::move(*logical_path)
                              : vantle_publish_core::path_util::logical_path_from_os_rel(paths::path_text(rel));

    auto file = open_note(root, rel, absolute);
    if (!file) return std::unexpected(std::move(file.error()));
    struct statx st{};
    // The empty path with AT_EMPTY_PATH makes statx describe the open descriptor itself, so no
    // second lookup by name takes place.
    if (::statx(file->get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::unexpected(file_error(errno, absolute, "detect file meta failed: "));
    if (!(st.stx_mask & STATX_MTIME)) return base::err::fail("read file modified: " + paths::path_text(absolute));
    // Not every file system records a birth time. The mask tells whether it was filled in; if not,
    // the modification time stands in as the creation time.
    const statx_timestamp created = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;

    vantle_publish_core::post_parse::MarkdownPostInput input;
    // A time or size given by the caller replaces the measured one in these two fields. The
    // default dates below still come from the file itself, and in whole seconds rather than
    // nanoseconds.
    input.content_mtime_ns = static_cast<std::int64_t>(
        mtime_ns.value_or(paths::nanos_since_epoch(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec)));
    input.content_size = static_cast<std::int64_t>(size.value_or(st.stx_size));
    input.default_created_at = created.tv_sec;
    input.default_updated_at = st.stx_mtime.tv_sec;
    // The title falls back to the file name without its last extension: `My note.md` gives `My
    // note`.
    input.default_title = paths::path_text(absolute.stem());

    auto text = base::os::read_to_end(file->get(), st.stx_size);
    if (!text) return std::unexpected(file_error(text.error().value(), absolute, "read file failed: "));
    if (!base::text::is_valid_utf8(*text)) {
        return std::unexpected(base::Error("stream did not contain valid UTF-8")
                                   .context("read file failed: " + paths::path_text(absolute)));
    }
    input.source = *text;
    input.logical_path = logical;
    // If the engine yields no time zone, the input keeps its default.
    if (auto zone = vantle_publish_core::render::util::engine_timezone(*engine)) input.time_zone = std::move(*zone);

    auto post = vantle_publish_core::post_parse::parse_markdown_post(input);
    if (!post) return std::unexpected(std::move(post.error()));
    // The path and text are moved out last, since the error messages and the parser above still
    // need them.
    return LoadedPost{std::move(*post), std::move(absolute), std::move(*text)};
}

}  // namespace

// path_ must be declared before fd_, whose initializer reads it. A failed open does not throw;
// errno is saved at once, before another call can change it.
ContentRoot::ContentRoot(fs::path path)
    : path_(std::move(path)), fd_(::open(path_.c_str(), vnkn_serve::fs::kFolderFlags | O_CLOEXEC)) {
    if (!fd_) open_errno_ = errno;
}

base::Result<LoadedPost> load_core_from_disk(const std::shared_ptr<vantle_publish_core::engine::PublishEngine>& engine,
                                             const fs::path& path, std::optional<std::string> logical_path,
                                             std::optional<std::uint64_t> mtime_ns, std::optional<std::uint64_t> size) {
    // The temporary root keeps its descriptor open until the call returns. For many notes, one
    // ContentRoot passed to load_core_beneath saves opening the folder again for each.
    return load_core_beneath(ContentRoot(engine->site()->content_root), engine, path, std::move(logical_path), mtime_ns,
                             size);
}

base::Result<LoadedPost> load_core_beneath(const ContentRoot& root,
                                           const std::shared_ptr<vantle_publish_core::engine::PublishEngine>& engine,
                                           const fs::path& path, std::optional<std::string> logical_path,
                                           std::optional<std::uint64_t> mtime_ns, std::optional<std::uint64_t> size) {
    auto place = place_of(root.path(), path);
    if (!place) return std::unexpected(std::move(place.error()));
    return load_placed(root, engine, std::move(*place), std::move(logical_path), mtime_ns, size);
}

base::Result<PostItem> create_core_from_file(const std::shared_ptr<vantle_publish_core::engine::PublishEngine>& engine,
                                             const fs::path& path, std::optional<std::string> logical_path,
                                             std::uint64_t mtime_ns, std::uint64_t size) {
    // Time and size are required here, so the post is built with the caller's values, and the
    // absolute path and source text are dropped.
    auto loaded = load_core_from_disk(engine, path, std::move(logical_path), mtime_ns, size);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(loaded->post);
}

}  // namespace vantle_publish::extend::fs_post
