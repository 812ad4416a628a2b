#include "quillo_utils/safe_join.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "base/err/os_error.hpp"
#include "base/os/fd_path.hpp"
#include "base/os/unique_fd.hpp"
#include "quillo_utils/rel_path.hpp"

namespace vnkn_serve::fs {
namespace {

namespace sfs = std::filesystem;
using Path = sfs::path;
using base::os::UniqueFd;

FsError invalid_error(const std::error_code& ec) {
    return FsError{std::string(fs_code::path_invalid), base::err::os_error_text(ec)};
}

// Component-wise prefix test on canonical paths: /x/notes2/a is not under /x/notes.
bool lies_under(const Path& path, const Path& root) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// Exists with symbolic links followed.
bool exists_followed(const Path& p) {
    std::error_code ec;
    const auto st = sfs::status(p, ec);
    return !ec && sfs::exists(st);
}

// Exists as an entry (a symbolic link counts even when it dangles).
bool exists_entry(const Path& p) {
    std::error_code ec;
    const auto st = sfs::symlink_status(p, ec);
    return !ec && sfs::exists(st);
}

FsResult<Path> canonical_root(const Path& work_dir) {
    if (auto whole = refuse_nul_byte(work_dir.native()); !whole) return std::unexpected(std::move(whole.error()));
    std::error_code ec;
    Path root = sfs::canonical(work_dir, ec);
    if (ec) return fs_fail(fs_code::workdir_invalid, base::err::os_error_text(ec));
    return root;
}

// The bounds of a relative path: past them a path is refused before any work on it.
constexpr std::size_t kMaxPathBytes = 32 * 1024;
constexpr std::size_t kMaxComponents = 4096;

// Walks made again when an entry on the way is replaced meanwhile.
constexpr int kReplacedRetries = 8;

// The segments of the normalised relative path.
FsResult<std::vector<std::string>> segments_of(std::string_view rel) {
    if (rel.size() > kMaxPathBytes)
        return fs_fail(fs_code::path_invalid, fmt::format("path too long: more than {} bytes", kMaxPathBytes));
    const std::string normalized = rel_path::normalize_rel_path(rel);
    if (auto whole = refuse_nul_byte(normalized); !whole) return std::unexpected(std::move(whole.error()));
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < normalized.size()) {
        if (out.size() == kMaxComponents)
            return fs_fail(fs_code::path_invalid,
                           fmt::format("path too long: more than {} components", kMaxComponents));
        std::size_t slash = normalized.find('/', start);
        if (slash == std::string::npos) slash = normalized.size();
        out.push_back(normalized.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// The root joined with the names below it, built in one pass.
Path join_below(const Path& root, std::span<const std::string> below) {
    std::string joined = root.native();
    for (const std::string& name : below) {
        if (joined.back() != '/') joined.push_back('/');
        joined += name;
    }
    return Path(std::move(joined));
}

// The canonical path that `names` below the root lead to, links followed as a lookup by name
// follows them, walked one descriptor at a time and read back from the last one: the cost grows
// with the depth, where resolving the whole path again at every level grows with its square.
// With `reached`, the walk stops before the first name that is not there as an entry (below a
// file too) and tells how many it passed; without, every name must lead somewhere.
FsResult<Path> canonical_below(const Path& root, std::span<const std::string> names, std::size_t* reached) {
    // An entry replaced while it is walked (a save renames a new file over a note) has no name to
    // read back; the walk is made again, which finds the entry now in its place.
    for (int attempt = 0;; ++attempt) {
        UniqueFd at(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!at) return std::unexpected(invalid_error(base::err::errno_code(errno)));
        UniqueFd parent;
        std::size_t depth = 0;
        for (; depth < names.size(); ++depth) {
            const char* name = names[depth].c_str();
            UniqueFd next(::openat(at.get(), name, O_PATH | O_CLOEXEC));
            if (!next) {
                const int err = errno;
                struct stat st{};
                // Not there as an entry (or beneath a file), as opposed to a link that leads nowhere
                // or in a loop.
                const bool absent = ::fstatat(at.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0;
                if (!reached || !absent) return std::unexpected(invalid_error(base::err::errno_code(err)));
                break;
            }
            parent = std::move(at);
            at = std::move(next);
        }
        if (reached) *reached = depth;
        if (depth == 0) return root;
        // A file that is no link is named through its folder: read back from the file itself, a
        // file swapped away meanwhile (a conditional write exchanges the new text with the old)
        // would give the name it was moved to.
        const std::string& last = names[depth - 1];
        struct stat entry{};
        const bool plain = ::fstatat(parent.get(), last.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                           !S_ISLNK(entry.st_mode) && last != "." && last != "..";
        auto named = base::os::fd_path(plain ? parent.get() : at.get());
        if (!named && named.error() == std::errc::no_such_file_or_directory && attempt < kReplacedRetries) continue;
        if (!named) return std::unexpected(invalid_error(named.error()));
        if (plain) *named = join_below(Path(std::move(*named)), std::span(&last, 1)).native();
        Path canonical(std::move(*named));
        if (!lies_under(canonical, root)) return std::unexpected(path_escape_error());
        return canonical;
    }
}

Path relative_to_root(const Path& canonical, const Path& root) {
    return canonical == root ? Path() : canonical.lexically_relative(root);
}

// An existing target, the root joined with `below`: its canonical path.
FsResult<Guarded> locate_existing(const Path& root, std::span<const std::string> below) {
    auto canonical = canonical_below(root, below, nullptr);
    if (!canonical) return std::unexpected(std::move(canonical.error()));
    Path existing = relative_to_root(*canonical, root);
    return Guarded{std::move(*canonical), root, std::move(existing), {}};
}

// A missing target, the root joined with `below`: the nearest ancestor that exists as an
// entry must resolve inside the root (a dangling link on the way cannot be resolved and is
// refused); the joined path is the answer.
FsResult<Guarded> locate_missing(const Path& root, Path joined, std::span<const std::string> below) {
    std::size_t depth = 0;
    auto ancestor = canonical_below(root, below.first(below.empty() ? 0 : below.size() - 1), &depth);
    if (!ancestor) return std::unexpected(std::move(ancestor.error()));
    Path existing = relative_to_root(*ancestor, root);
    std::vector<std::string> missing(below.begin() + static_cast<std::ptrdiff_t>(depth), below.end());
    return Guarded{std::move(joined), root, std::move(existing), std::move(missing)};
}

// Joins the names under the root strictly: "." skipped, ".." and rooted components refused.
FsResult<Guarded> join_strict(const Path& root, std::span<const std::string> names) {
    std::vector<std::string> below;
    below.reserve(names.size());
    for (const std::string& name : names) {
        if (name == ".") continue;
        if (name == ".." || Path(name).has_root_path()) return std::unexpected(path_escape_error());
        below.push_back(name);
    }
    Path joined = join_below(root, below);
    // A link whose target is missing (or cannot be reached) fails to resolve as existing.
    if (exists_followed(joined) || exists_entry(joined)) return locate_existing(root, below);
    return locate_missing(root, std::move(joined), below);
}

}  // namespace

FsResult<Guarded> guard_strict(const Path& work_dir, std::string_view rel) {
    auto names = segments_of(rel);
    if (!names) return std::unexpected(std::move(names.error()));
    auto root = canonical_root(work_dir);
    if (!root) return std::unexpected(std::move(root.error()));
    return join_strict(*root, *names);
}

FsResult<Guarded> guard_lenient(const Path& work_dir, std::string_view rel) {
    auto names = segments_of(rel);
    if (!names) return std::unexpected(std::move(names.error()));
    auto root = canonical_root(work_dir);
    if (!root) return std::unexpected(std::move(root.error()));

    std::vector<std::string> below;
    below.reserve(names->size());
    for (std::string& name : *names) {
        if (name == ".") continue;
        if (name == "..") {
            if (below.empty()) return std::unexpected(path_escape_error());
            below.pop_back();
            continue;
        }
        if (Path(name).has_root_path()) return std::unexpected(path_escape_error());
        below.push_back(std::move(name));
    }
    Path joined = join_below(*root, below);
    // Missing: returned as joined, unless its folder leads out of the work-dir.
    if (!exists_followed(joined)) return locate_missing(*root, std::move(joined), below);
    return locate_existing(*root, below);
}

FsResult<GuardedEntry> guard_entry(const Path& work_dir, std::string_view rel) {
    auto names = segments_of(rel);
    if (!names) return std::unexpected(std::move(names.error()));
    std::erase(*names, std::string("."));
    if (names->empty()) return fs_fail(fs_code::path_invalid, "empty path");
    std::string last = names->back();
    if (last == ".." || Path(last).has_root_path()) return std::unexpected(path_escape_error());

    auto root = canonical_root(work_dir);
    if (!root) return std::unexpected(std::move(root.error()));
    auto folder = join_strict(*root, std::span(*names).first(names->size() - 1));
    if (!folder) return std::unexpected(std::move(folder.error()));
    Path path = folder->path / last;
    return GuardedEntry{std::move(*folder), std::move(last), std::move(path)};
}

FsResult<Path> safe_join(const Path& work_dir, std::string_view rel) {
    auto g = guard_strict(work_dir, rel);
    if (!g) return std::unexpected(std::move(g.error()));
    return std::move(g->path);
}

FsResult<Path> safe_join_resolved(const Path& work_dir, std::string_view rel) {
    auto g = guard_lenient(work_dir, rel);
    if (!g) return std::unexpected(std::move(g.error()));
    return std::move(g->path);
}

FsResult<Path> safe_join_entry(const Path& work_dir, std::string_view rel) {
    auto g = guard_entry(work_dir, rel);
    if (!g) return std::unexpected(std::move(g.error()));
    return std::move(g->path);
}

bool is_work_dir_root(const Path& work_dir, const Path& target) {
    std::error_code ec;
    const Path root = sfs::canonical(work_dir, ec);
    if (ec) return false;
    Path resolved = sfs::weakly_canonical(target, ec);
    if (ec) resolved = target.lexically_normal();
    return resolved == root;
}

}  // namespace vnkn_serve::fs
