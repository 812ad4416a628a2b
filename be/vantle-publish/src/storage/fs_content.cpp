/*
 * Serves notes and assets of a content folder by logical path and refuses paths that end up
 * outside it. Both readers first resolve the path, which yields the canonical root and the file's
 * place, and then open the file beneath a descriptor of that root. The lexical check alone would
 * not cover a link changed between the two steps; the confined open does. Paths without links take
 * a short cut of one system call each.
 */
#include "storage/fs_content.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

#include "base/err/os_error.hpp"
#include "base/mime/mime.hpp"
#include "base/os/read_to_end.hpp"
#include "base/text/utf8.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "vantle_publish/paths/lexical.hpp"

namespace vantle_publish::storage::fs_content {

namespace fs = std::filesystem;
using vantle_publish_core::engine::ContentAsset;

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

base::Error io_failure(const std::error_code& ec, const fs::path& path) {
    return base::err::os_error(ec).context(paths::path_text(path));
}

// The resolved file, read beneath a descriptor of the canonical root: a link swapped in after
// the check makes the open fail instead of leading the read outside.
base::Result<std::string> read_beneath(const ResolvedPath& resolved) {
    const fs::path rel = resolved.path.lexically_relative(resolved.canonical_root);
    const base::os::UniqueFd root(::open(resolved.canonical_root.c_str(), vnkn_serve::fs::kFolderFlags | O_CLOEXEC));
    if (!root) return std::unexpected(io_failure(base::err::errno_code(errno), resolved.canonical_root));
    // A relative path of `.` means the root itself and is passed as an empty path. `O_NONBLOCK`
    // keeps the open from waiting for a writer on a FIFO.
    auto file =
        vnkn_serve::fs::open_beneath(root.get(), rel == "." ? fs::path() : rel, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (!file) return std::unexpected(io_failure(file.error(), resolved.path));
    struct stat st{};
    // A failed `fstat` is not an error here; the read then starts from a size of 0.
    const std::uint64_t size = ::fstat(file->get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    auto bytes = base::os::read_to_end(file->get(), size);
    if (!bytes) return std::unexpected(io_failure(bytes.error(), resolved.path));
    return std::move(*bytes);
}

// Whether `path`, absolute, names an existing file that no symbolic link leads to: its lexical
// form is then its canonical one. One lookup of the path, where resolving it name by name reads
// a link at every component.
bool exists_without_links(const fs::path& path) {
    if (!path.is_absolute()) return false;
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    // Any failure answers false, be it a link, a missing file or a kernel without `openat2`; the
    // caller then takes the slower route through `canonical`.
    if (fd < 0) return false;
    ::close(static_cast<int>(fd));
    return true;
}

}  // namespace

// With the root `/srv/site`, `/notes/a.md` resolves to `/srv/site/notes/a.md`, while `../x.md`
// becomes `/srv/x.md` and is refused.
base::Result<ResolvedPath> FsContentReader::resolve(std::string_view logical_path) const {
    // Leading slashes must go, because appending an absolute path would replace the content root.
    std::string_view rest = logical_path;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const fs::path candidate = content_root_ / rest;

    std::error_code ec;
    fs::path root = exists_without_links(content_root_) ? paths::normalize_lexically(content_root_)
                                                        : fs::canonical(content_root_, ec);
    if (ec) {
        return std::unexpected(
            base::err::os_error(ec).context("canonicalize content_root failed: " + paths::path_text(content_root_)));
    }
    fs::path path;
    if (exists_without_links(candidate)) {
        path = paths::normalize_lexically(candidate);
    } else if (fs::exists(candidate, ec)) {
        path = fs::canonical(candidate, ec);
        if (ec) {
            return std::unexpected(
                base::err::os_error(ec).context("resolve path failed: " + std::string(logical_path)));
        }
    } else {
        // A missing file still gets a path, so that the check below can judge it; the readers then
        // fail when they open it.
        path = paths::normalize_lexically(candidate);
    }
    // Compares whole components, so `/srv/site2` does not pass as lying under `/srv/site`.
    if (!paths::starts_with_components(path, root))
        return base::err::fail("path traversal detected: " + std::string(logical_path));
    return ResolvedPath{std::move(root), std::move(path)};
}

base::Result<fs::path> FsContentReader::resolve_path(std::string_view logical_path) const {
    auto resolved = resolve(logical_path);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return std::move(resolved->path);
}

base::Result<std::string> FsContentReader::read_markdown(std::string_view logical_path) const {
    auto resolved = resolve(logical_path);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    auto text = read_beneath(*resolved);
    // Placed ahead of the shared error return so that bad encoding gets the same context as a
    // failed read.
    if (text && !base::text::is_valid_utf8(*text))
        text = std::unexpected(base::Error("stream did not contain valid UTF-8"));
    if (!text)
        return std::unexpected(std::move(text.error()).context("read markdown failed: " + std::string(logical_path)));
    return text;
}

base::Result<ContentAsset> FsContentReader::read_asset(std::string_view logical_path) const {
    auto resolved = resolve(logical_path);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    auto bytes = read_beneath(*resolved);
    if (!bytes)
        return std::unexpected(std::move(bytes.error()).context("read asset failed: " + std::string(logical_path)));
    // Uses the resolved path, so a link named `logo` that points to `logo.png` gets the type of
    // the PNG file.
    const auto type = base::mime::from_path(resolved->path);
    return ContentAsset{std::move(*bytes), std::string(type.value_or(kOctetStream))};
}

}  // namespace vantle_publish::storage::fs_content
