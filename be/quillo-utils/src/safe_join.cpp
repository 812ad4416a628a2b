#include "quillo_utils/safe_join.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "base/os_error.hpp"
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
    // The system would read the name only up to the NUL.
    if (work_dir.native().find('\0') != std::string::npos)
        return fs_fail(fs_code::path_invalid, "file name contained an unexpected NUL byte");
    std::error_code ec;
    Path root = sfs::canonical(work_dir, ec);
    if (ec) return fs_fail(fs_code::workdir_invalid, base::err::os_error_text(ec));
    return root;
}

// The segments of the normalised relative path.
FsResult<std::vector<std::string>> segments_of(std::string_view rel) {
    const std::string normalized = rel_path::normalize_rel_path(rel);
    if (normalized.find('\0') != std::string::npos)
        return fs_fail(fs_code::path_invalid, "file name contained an unexpected NUL byte");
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

// The nearest ancestor at or above `start` that exists as an entry must resolve inside
// the root; a dangling link on the way cannot be resolved and is refused.
FsResult<void> check_nearest_ancestor(const Path& root, Path start) {
    Path p = std::move(start);
    while (true) {
        if (exists_entry(p)) {
            auto resolved = resolve_existing(root, p);
            if (!resolved) return std::unexpected(std::move(resolved.error()));
            return {};
        }
        if (p == root || !p.has_relative_path()) return {};
        p = p.parent_path();
    }
}

// Joins the names under the root strictly: "." skipped, ".." and rooted components refused.
FsResult<Path> join_strict(const Path& root, std::span<const std::string> names) {
    Path joined = root;
    for (const std::string& name : names) {
        if (name == ".") continue;
        if (name == ".." || Path(name).has_root_path()) return std::unexpected(path_escape_error());
        joined /= name;
    }
    if (exists_followed(joined)) return resolve_existing(root, joined);
    // A link whose target is missing (or cannot be reached) fails to resolve here.
    if (exists_entry(joined)) return resolve_existing(root, joined);
    if (auto ok = check_nearest_ancestor(root, joined.parent_path()); !ok)
        return std::unexpected(std::move(ok.error()));
    return joined;
}

}  // namespace

FsResult<Path> safe_join(const Path& work_dir, std::string_view rel) {
    auto names = segments_of(rel);
    if (!names) return std::unexpected(std::move(names.error()));
    auto root = canonical_root(work_dir);
    if (!root) return std::unexpected(std::move(root.error()));
    return join_strict(*root, *names);
}

FsResult<Path> safe_join_resolved(const Path& work_dir, std::string_view rel) {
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
    if (!exists_followed(joined)) {
        // Missing: returned as joined, unless its folder leads out of the work-dir.
        if (joined != *root) {
            if (auto ok = check_nearest_ancestor(*root, joined.parent_path()); !ok)
                return std::unexpected(std::move(ok.error()));
        }
        return joined;
    }
    return resolve_existing(*root, joined);
}

FsResult<Path> safe_join_entry(const Path& work_dir, std::string_view rel) {
    auto names = segments_of(rel);
    if (!names) return std::unexpected(std::move(names.error()));
    std::erase(*names, std::string("."));
    if (names->empty()) return fs_fail(fs_code::path_invalid, "empty path");
    const std::string& last = names->back();
    if (last == ".." || Path(last).has_root_path()) return std::unexpected(path_escape_error());

    auto root = canonical_root(work_dir);
    if (!root) return std::unexpected(std::move(root.error()));
    auto parent = join_strict(*root, std::span(*names).first(names->size() - 1));
    if (!parent) return std::unexpected(std::move(parent.error()));
    return *parent / last;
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
