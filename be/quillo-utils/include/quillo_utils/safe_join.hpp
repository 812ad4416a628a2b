#pragma once
// The path guard: a client's work-dir and relative path to an operating-system path that
// lies inside the work-dir, symbolic links included, or an FsError.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::fs {

// The strict guard. "." segments are skipped; "..", absolute and prefixed components
// are refused ("path_escape"). An existing target comes back canonical (links resolved)
// and must lie inside the canonical work-dir; for a missing target the nearest existing
// ancestor must, and the joined path comes back as it is. A missing target that is
// itself a (dangling) symbolic link is refused ("path_invalid"). An empty path gives the
// canonical work-dir.
FsResult<std::filesystem::path> safe_join(const std::filesystem::path& work_dir, std::string_view rel);

// The lenient guard of raw file serving: ".." steps back one level (refused only at the
// work-dir itself). An existing target comes back canonical and must lie inside; a
// missing one comes back as joined, once its nearest existing ancestor is known to lie
// inside.
FsResult<std::filesystem::path> safe_join_resolved(const std::filesystem::path& work_dir, std::string_view rel);

// The guard for operations on an entry itself (delete, rename): the parent folder is
// resolved as by safe_join, the last name is not followed, so a symbolic link names
// the link and never what it points to. The work-dir itself is never an entry: an
// empty path (or one of "." segments only) is refused with "path_invalid", "empty path".
FsResult<std::filesystem::path> safe_join_entry(const std::filesystem::path& work_dir, std::string_view rel);

// What a guard resolved, in the form needed to open it relative to a descriptor of the
// work-dir (see guarded_open.hpp).
struct Guarded {
    std::filesystem::path path;        // what the guard answers
    std::filesystem::path root;        // the canonical work-dir
    std::filesystem::path existing;    // the deepest part that exists, canonical, relative to root ("" for root)
    std::vector<std::string> missing;  // the names below `existing` that do not exist
};

// An entry itself: its folder resolved as by safe_join, and its name there (never followed).
struct GuardedEntry {
    Guarded folder;
    std::string name;
    std::filesystem::path path;  // what safe_join_entry answers
};

FsResult<Guarded> guard_strict(const std::filesystem::path& work_dir, std::string_view rel);
FsResult<Guarded> guard_lenient(const std::filesystem::path& work_dir, std::string_view rel);
FsResult<GuardedEntry> guard_entry(const std::filesystem::path& work_dir, std::string_view rel);

// Whether `target` is the work-dir itself once both are canonical (for example a guard
// result reached through a symbolic link to the work-dir).
bool is_work_dir_root(const std::filesystem::path& work_dir, const std::filesystem::path& target);

}  // namespace vnkn_serve::fs
