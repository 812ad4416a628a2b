#include "quillo_utils/safe_join.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "base/err/os_error.hpp"
#include "quillo_utils/rel_path.hpp"

namespace vnkn_serve::fs {
namespace {

namespace sfs = std::filesystem;
using Path = sfs::path;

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

// The segments of the normalised relative path.
FsResult<std::vector<std::string>> segments_of(std::string_view rel) {
    const std::string normalized = rel_path::normalize_rel_path(rel);
    if (auto whole = refuse_nul_byte(normalized); !whole) return std::unexpected(std::move(whole.error()));
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < normalized.size()) {
        std::size_t slash = normalized.find('/', start);
        if (slash == std::string::npos) slash = normalized.size();
        out.push_back(normalized.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// An existing path: canonical, and inside the root.
FsResult<Path> resolve_existing(const Path& root, const Path& joined) {
    std::error_code ec;
    Path canonical = sfs::canonical(joined, ec);
    if (ec) return std::unexpected(invalid_error(ec));
    if (!lies_under(canonical, root)) return std::unexpected(path_escape_error());
    return canonical;
}

Path relative_to_root(const Path& canonical, const Path& root) {
    return canonical == root ? Path() : canonical.lexically_relative(root);
}

// An existing target: its canonical path.
FsResult<Guarded> locate_existing(const Path& root, const Path& joined) {
    auto canonical = resolve_existing(root, joined);
    if (!canonical) return std::unexpected(std::move(canonical.error()));
    Path existing = relative_to_root(*canonical, root);
    return Guarded{std::move(*canonical), root, std::move(existing), {}};
}

// A missing target: the nearest ancestor that exists as an entry must resolve inside the
// root (a dangling link on the way cannot be resolved and is refused); the joined path is
// the answer.
FsResult<Guarded> locate_missing(const Path& root, const Path& joined) {
    Guarded out{joined, root, {}, {}};
    std::vector<std::string> names;  // innermost first
    for (Path p = joined; p != root && p.has_relative_path();) {
        names.push_back(p.filename().string());
        p = p.parent_path();
        if (exists_entry(p)) {
            auto canonical = resolve_existing(root, p);
            if (!canonical) return std::unexpected(std::move(canonical.error()));
            out.existing = relative_to_root(*canonical, root);
            break;
        }
    }
    out.missing.assign(names.rbegin(), names.rend());
    return out;
}

// Joins the names under the root strictly: "." skipped, ".." and rooted components refused.
FsResult<Guarded> join_strict(const Path& root, std::span<const std::string> names) {
    Path joined = root;
    for (const std::string& name : names) {
        if (name == ".") continue;
        if (name == ".." || Path(name).has_root_path()) return std::unexpected(path_escape_error());
        joined /= name;
    }
    // A link whose target is missing (or cannot be reached) fails to resolve as existing.
    if (exists_followed(joined) || exists_entry(joined)) return locate_existing(root, joined);
    return locate_missing(root, joined);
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

    Path joined = *root;
    for (const std::string& name : *names) {
        if (name == ".") continue;
        if (name == "..") {
            if (joined == *root) return std::unexpected(path_escape_error());
            joined = joined.parent_path();
            continue;
        }
        if (Path(name).has_root_path()) return std::unexpected(path_escape_error());
        joined /= name;
    }
    if (!lies_under(joined, *root)) return std::unexpected(path_escape_error());
    // Missing: returned as joined, unless its folder leads out of the work-dir.
    if (!exists_followed(joined)) return locate_missing(*root, joined);
    return locate_existing(*root, joined);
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
