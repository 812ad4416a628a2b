/*
 * Maps caller-supplied file names onto the content root and reads the stamp of a file. A relative
 * or absolute name becomes an absolute path held to the root, and such a path can then be turned
 * into the "/"-rooted logical form. Failures come back as errors that carry the path.
 */
#include "vantle_publish/serve/content_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/err/os_error.hpp"
#include "vantle_publish/paths/file_time.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::serve {

base::Result<fs::path> resolve_content_file(const fs::path& path, const fs::path& content_root) {
    auto absolute = absolutize_path(path.is_absolute() ? path : content_root / path);
    if (!absolute) {
        return std::unexpected(std::move(absolute.error()).context("resolve path failed: " + paths::path_text(path)));
    }
    // The test runs on the absolute form, so relative and absolute input meet the same rule: with
    // root /site/posts, "a/b.md" is tested as /site/posts/a/b.md.
    if (!paths::starts_with_components(*absolute, content_root)) {
        return base::err::fail("file is outside content root " + paths::path_text(content_root) + ": " +
                               paths::path_text(*absolute));
    }
    return absolute;
}

base::Result<std::string> logical_path_under_root(const fs::path& path, const fs::path& content_root) {
    if (!paths::starts_with_components(path, content_root)) return base::err::fail("strip content root");
    std::string rest = paths::path_text(paths::below_root(path, content_root));
    for (char& c : rest)
        if (c == '\\') c = '/';
    return "/" + rest;
}

base::Result<MtimeSize> file_mtime_size(const fs::path& path) {
    struct statx st{};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_SIZE, &st) != 0) {
        return std::unexpected(base::err::os_error(errno).context("stat failed: " + paths::path_text(path)));
    }
    MtimeSize out;
    // A file system may leave the time out of its answer; mtime_ns then keeps its default.
    if (st.stx_mask & STATX_MTIME) out.mtime_ns = paths::nanos_since_epoch(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
    out.size = st.stx_size;
    return out;
}

}  // namespace vantle_publish::serve
