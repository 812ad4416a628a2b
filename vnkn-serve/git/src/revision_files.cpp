/*
 * Exports a revision, or one file of it, to a folder, and restores a revision, or one file of it,
 * into the work tree. Each operation opens the repository, resolves the id to a commit and tree,
 * and finishes its refusal checks on folders and pending changes before it changes files. Exports
 * copy blob bytes straight from the tree and leave the index alone. Restores also write the index,
 * but HEAD is not moved here, so a restored older state shows up as changes against HEAD.
 */
#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "checkout_outcome.hpp"
#include "pathspec.hpp"
#include "repo_internal.hpp"
#include "revision_common.hpp"
#include "service_paths.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/git/revision.hpp"
#include "vnkn_serve/support_log.hpp"
#include "write_file.hpp"

namespace vnkn_serve::git::revision {
namespace fsys = std::filesystem;

namespace {

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool is_dir(const fsys::path& p) {
    std::error_code ec;
    return fsys::is_directory(p, ec);
}

// Copies the content out because the blob, which owns the buffer, is freed on return. The explicit
// size keeps zero bytes inside binary files.
Result<std::string> blob_bytes(const Repository& repo, const git_oid* id) {
    git_blob* raw = nullptr;
    if (int rc = git_blob_lookup(&raw, repo.get(), id); rc < 0) return std::unexpected(git_err(rc));
    BlobPtr blob(raw);
    return std::string(static_cast<const char*>(git_blob_rawcontent(raw)), static_cast<size_t>(git_blob_rawsize(raw)));
}

Status make_dirs(const fsys::path& p) {
    std::error_code ec;
    fsys::create_directories(p, ec);
    if (ec) return std::unexpected(io_err(ec));
    return {};
}

// Writes the tree below `folder`, creating a subfolder before descending into it. Names that
// usable_entry_name refuses are skipped together with whatever lies under them, and so are
// submodule entries. `count` is shared by the whole recursion; the first error stops it, and files
// already written stay.
Status write_tree_to_dir(const Repository& repo, git_tree* tree, const fsys::path& folder, std::uint32_t& count) {
    for (size_t i = 0, n = git_tree_entrycount(tree); i < n; ++i) {
        const git_tree_entry* e = git_tree_entry_byindex(tree, i);
        const char* name = git_tree_entry_name(e);
        if (!usable_entry_name(name)) continue;
        fsys::path target = folder / name;
        switch (git_tree_entry_type(e)) {
            case GIT_OBJECT_TREE: {
                if (auto s = make_dirs(target); !s) return s;
                git_tree* raw = nullptr;
                if (int rc = git_tree_lookup(&raw, repo.get(), git_tree_entry_id(e)); rc < 0)
                    return std::unexpected(git_err(rc));
                TreePtr sub(raw);
                if (auto s = write_tree_to_dir(repo, raw, target, count); !s) return s;
                break;
            }
            case GIT_OBJECT_BLOB: {
                if (auto s = make_dirs(folder); !s) return s;
                auto bytes = blob_bytes(repo, git_tree_entry_id(e));
                if (!bytes) return std::unexpected(bytes.error());
                if (auto s = write_file_replacing(target, *bytes); !s) return s;
                // Stops at the largest value instead of wrapping to 0.
                if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
                break;
            }
            default: break;
        }
    }
    return {};
}

// A folder that cannot be opened counts as not empty, so the export refuses it.
bool folder_is_empty(const fsys::path& dir) {
    std::error_code ec;
    fsys::directory_iterator it(dir, ec);
    if (ec) return false;
    return it == fsys::directory_iterator();
}

// Staged changes: the index differs from HEAD.
constexpr unsigned INDEX_BITS = GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_DELETED |
                                GIT_STATUS_INDEX_RENAMED | GIT_STATUS_INDEX_TYPECHANGE;
// Unstaged changes to files git already tracks. GIT_STATUS_WT_NEW is left out, since untracked
// files are judged separately.
constexpr unsigned WT_TRACKED_BITS =
    GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE | GIT_STATUS_WT_RENAMED;

// An empty `spec_paths` covers the whole repository. `flags` of 0 lists neither untracked nor
// ignored files. `spec` must outlive the git_status_list_new call, because `opts` only borrows its
// strings.
Result<StatusListPtr> status_list(const Repository& repo, unsigned flags, const std::vector<std::string>& spec_paths) {
    git_status_options opts = GIT_STATUS_OPTIONS_INIT;
    opts.flags = flags;
    Pathspec spec(spec_paths);
    if (!spec_paths.empty()) opts.pathspec = *spec.get();
    git_status_list* raw = nullptr;
    if (int rc = git_status_list_new(&raw, repo.get(), &opts); rc < 0) return std::unexpected(git_err(rc));
    return StatusListPtr(raw);
}

// The returned text belongs to the status list, so it is valid only while that list lives. The
// work-tree side is preferred; an entry that is only staged has just the HEAD-to-index side.
const char* entry_path(const git_status_entry* e) {
    const git_diff_delta* d = e->index_to_workdir ? e->index_to_workdir : e->head_to_index;
    if (!d) return nullptr;
    return d->new_file.path ? d->new_file.path : d->old_file.path;
}

// The slash test keeps siblings apart: "a/b" is under "a", but "ab" is not, and neither is "a"
// itself.
bool under_folder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Finds untracked files that a restore to `targets` would overwrite or displace. A path collides
// when it equals a target, when a target lies beneath it, or when one of its parent folders is a
// target file.
Result<std::vector<std::string>> untracked_colliding(const Repository& repo, const std::set<std::string>& targets) {
    auto list = status_list(repo, GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS, {});
    if (!list) return std::unexpected(list.error());
    std::vector<std::string> out;
    for (size_t i = 0, n = git_status_list_entrycount(list->get()); i < n; ++i) {
        const git_status_entry* e = git_status_byindex(list->get(), i);
        if (!(e->status & GIT_STATUS_WT_NEW)) continue;
        const char* raw = entry_path(e);
        if (!raw) continue;
        std::string p = paths::normalize_rel_path(base::text::from_utf8_lossy(raw));
        if (p.empty()) continue;
        bool collides = targets.count(p) > 0;
        // In the sorted set the paths starting with `p` stand together from lower_bound on. With
        // `p` "a" and targets "a.txt" and "a/b", the scan passes "a.txt" and stops at "a/b", so it
        // cannot end at the first mismatch.
        for (auto it = targets.lower_bound(p); !collides && it != targets.end() && it->starts_with(p); ++it)
            collides = under_folder(*it, p);
        // An untracked file inside a folder that the revision has as a file would be swept away too.
        for (size_t slash = p.find('/'); !collides && slash != std::string::npos; slash = p.find('/', slash + 1))
            collides = targets.count(p.substr(0, slash)) > 0;
        if (collides) out.push_back(p);
    }
    // Lossy conversion and normalising can make two raw names equal, hence the removal of
    // duplicates, which needs sorted input.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Removes a path from the work tree: a link or file as itself, a folder with its content.
Status remove_entry(const fsys::path& p) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a folder takes the plain remove branch
    // and its target keeps its content. A path that does not exist counts as removed.
    auto st = fsys::symlink_status(p, ec);
    if (ec || !fsys::exists(st)) return {};
    if (fsys::is_directory(st))
        fsys::remove_all(p, ec);
    else
        fsys::remove(p, ec);
    if (ec) return std::unexpected(io_err(ec));
    return {};
}

}  // namespace

// The destination must exist and be empty, and the commit must resolve, before the first file is
// written. The returned count covers blobs written, not folders.
Result<GitRevisionExportOut> export_revision(const fsys::path& work_dir, const std::string& oid,
                                             const fsys::path& dest_dir) {
    auto repo = require_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    if (!is_dir(dest_dir)) return fs::fs_fail("not_a_dir", "destination is not a directory");
    if (!folder_is_empty(dest_dir)) return fs::fs_fail("dir_not_empty", "please choose an empty folder");
    auto ct = commit_tree(*repo, oid);
    if (!ct) return std::unexpected(ct.error());
    std::uint32_t count = 0;
    if (auto s = write_tree_to_dir(*repo, ct->tree.get(), dest_dir, count); !s) return std::unexpected(s.error());
    std::string api_dest = paths::path_to_api_string(dest_dir);
    support_log::append_line(
        "git", "export_revision ok",
        fmt::format("workDir={} oid={} dest={} files={}", paths::path_to_api_string(work_dir), oid, api_dest, count));
    return GitRevisionExportOut{api_dest, count};
}

// Writes the file directly into `dest_dir` under its last path component; its folders in the
// revision are not recreated.
Result<GitRevisionExportFileOut> export_revision_file(const fsys::path& work_dir, const std::string& oid,
                                                      const std::string& path_in, const fsys::path& dest_dir,
                                                      bool overwrite) {
    auto repo = require_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    std::string path = paths::normalize_rel_path(path_in);
    if (path.empty()) return fs::fs_fail("invalid_path", "path is empty");
    if (!is_dir(dest_dir)) return fs::fs_fail("not_a_dir", "destination is not a directory");
    auto ct = commit_tree(*repo, oid);
    if (!ct) return std::unexpected(ct.error());
    git_tree_entry* raw_entry = nullptr;
    // The failure is reported through our own error, so libgit2's stored one is cleared to keep it
    // from surfacing later.
    if (git_tree_entry_bypath(&raw_entry, ct->tree.get(), path.c_str()) < 0) {
        git_error_clear();
        return fs::fs_fail("not_found", fmt::format("path not in revision: {}", path));
    }
    TreeEntryPtr entry(raw_entry);
    if (git_tree_entry_type(raw_entry) != GIT_OBJECT_BLOB)
        return fs::fs_fail("not_a_file", fmt::format("path is not a file: {}", path));
    // For "docs/a.txt" the slash is at 4, so the name starts at 5: "a.txt". Without a slash the
    // whole path is the name.
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    if (name.empty() || !base::text::is_valid_utf8(name))
        return fs::fs_fail("invalid_path", fmt::format("invalid file name: {}", path));
    fsys::path dest = dest_dir / name;
    std::error_code ec;
    // The link itself is tested, so a dangling link also counts as an existing file.
    if (fsys::exists(fsys::symlink_status(dest, ec)) && !overwrite)
        return fs::fs_fail("file_exists", "destination file already exists");
    // Read before writing: a blob that cannot be loaded leaves an existing destination as it was.
    auto bytes = blob_bytes(*repo, git_tree_entry_id(raw_entry));
    if (!bytes) return std::unexpected(bytes.error());
    if (auto s = write_file_replacing(dest, *bytes); !s) return std::unexpected(s.error());
    return GitRevisionExportFileOut{paths::path_to_api_string(dest)};
}

// Works in three stages: refuse if pending changes or untracked files are in the way, write the
// index and check it out, then delete files that HEAD has and the revision lacks. The refusals
// come first because the forced checkout would overwrite local content.
Status restore_revision(const fsys::path& work_dir, const std::string& oid) {
    auto repo = require_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    auto ct = commit_tree(*repo, oid);
    if (!ct) return std::unexpected(ct.error());
    // Untracked files are not listed here; untracked_colliding looks at them below, and those that
    // do not collide do not block the restore.
    auto list = status_list(*repo, 0, {});
    if (!list) return std::unexpected(list.error());
    git_index* raw_staged = nullptr;
    if (int rc = git_repository_index(&raw_staged, repo->get()); rc < 0) return std::unexpected(git_err(rc));
    IndexPtr staged(raw_staged);
    TreePtr head = repo::head_tree(*repo);
    const CheckoutOutcome outcome = CheckoutOutcome::of_tree(*repo, ct->tree.get());
    for (size_t i = 0, n = git_status_list_entrycount(list->get()); i < n; ++i) {
        const git_status_entry* e = git_status_byindex(list->get(), i);
        if (!(e->status & (INDEX_BITS | WT_TRACKED_BITS | GIT_STATUS_CONFLICTED))) continue;
        // What a restore of this revision stopped part way left (its index written, its files in
        // part) is no pending change: this restore takes it up.
        const char* path = entry_path(e);
        // A conflicted entry is refused regardless. Otherwise the index side must match the
        // outcome of this restore, and the file must be either already written or still as in
        // HEAD. Without a HEAD tree only the already written case passes.
        if (path && !(e->status & GIT_STATUS_CONFLICTED) && outcome.staged(raw_staged, path) &&
            (outcome.written(path) || (head && worktree_as_in(*repo, head.get(), path))))
            continue;
        return fs::fs_fail("dirty_worktree", "working tree has pending changes");
    }
    // Used twice: to find collisions now and to decide which old files to delete at the end.
    std::set<std::string> targets;
    if (auto r = collect_tree_paths(*repo, ct->tree.get(), "", targets); !r) return std::unexpected(git_err(r.error()));
    auto colliding = untracked_colliding(*repo, targets);
    if (!colliding) return std::unexpected(colliding.error());
    if (!colliding->empty()) {
        // Seven collisions name the first five plus a trailing mark; exactly five are listed in
        // full without it.
        size_t shown = std::min<size_t>(5, colliding->size());
        std::string msg = fmt::format("{}", fmt::join(colliding->begin(), colliding->begin() + shown, ", "));
        if (colliding->size() > 5) msg += "\xE2\x80\xA6";
        return fs::fs_fail("path_conflict", msg);
    }
    // Gathered before the index is touched, so a tree that cannot be read stops the restore with
    // nothing changed. An unborn HEAD leaves the set empty and nothing is deleted later.
    std::set<std::string> old_paths;
    if (head)
        if (auto r = collect_tree_paths(*repo, head.get(), "", old_paths); !r)
            return std::unexpected(git_err(r.error()));

    git_index* raw_index = nullptr;
    if (int rc = git_repository_index(&raw_index, repo->get()); rc < 0) return std::unexpected(git_err(rc));
    IndexPtr index(raw_index);
    if (int rc = git_index_read_tree(raw_index, ct->tree.get()); rc < 0) return std::unexpected(git_err(rc));
    // The index reaches disk before the files do. A restore stopped during the checkout thus
    // leaves the staged state that the pending-change loop above recognises on the next attempt.
    if (int rc = git_index_write(raw_index); rc < 0) return std::unexpected(git_err(rc));
    git_checkout_options co = GIT_CHECKOUT_OPTIONS_INIT;
    co.checkout_strategy = GIT_CHECKOUT_FORCE;
    if (int rc = git_checkout_index(repo->get(), raw_index, &co); rc < 0) return std::unexpected(git_err(rc));

    // With HEAD holding a and b and the revision holding a and c, only b is deleted here. Just
    // regular files and links are removed, folders stay, and a failed delete does not fail the
    // restore.
    for (const auto& p : old_paths) {
        if (targets.count(p)) continue;
        std::error_code ec;
        fsys::path abs = work_dir / p;
        auto st = fsys::symlink_status(abs, ec);
        if (!ec && (fsys::is_regular_file(st) || fsys::is_symlink(st))) fsys::remove(abs, ec);
    }
    support_log::append_line(
        "git", "restore_revision ok",
        fmt::format("workDir={} oid={} files={}", paths::path_to_api_string(work_dir), oid, targets.size()));
    return {};
}

// Brings one path to its state in the revision, in the work tree and the index alike. If the
// revision has no such path, that means removing it from both. `force` skips only the
// pending-change check; the path checks still apply.
Status restore_revision_file(const fsys::path& work_dir, const std::string& oid, const std::string& path_in,
                             bool force) {
    auto repo = require_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    std::string path = paths::normalize_rel_path(path_in);
    if (path.empty()) return fs::fs_fail("invalid_path", "path is empty");
    // The list is narrowed to this path and includes untracked files, so an untracked file there
    // also counts as dirty, unlike in restore_revision.
    auto list = status_list(*repo, GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS, {path});
    if (!list) return std::unexpected(list.error());
    if (!force && git_status_list_entrycount(list->get()) > 0) {
        for (size_t i = 0, n = git_status_list_entrycount(list->get()); i < n; ++i) {
            unsigned bits = git_status_byindex(list->get(), i)->status;
            if (bits & (INDEX_BITS | WT_TRACKED_BITS | GIT_STATUS_WT_NEW | GIT_STATUS_CONFLICTED))
                return fs::fs_fail("file_dirty", "file has pending changes");
        }
    }
    auto ct = commit_tree(*repo, oid);
    if (!ct) return std::unexpected(ct.error());
    // Only the verdict is used: a refused path ends the call before anything is touched.
    auto guarded = paths::safe_join(work_dir, path);
    if (!guarded) return std::unexpected(guarded.error());
    // The guard resolves links; the work-tree entry itself is what gets replaced or removed.
    auto root = repo::canonical_dir(work_dir);
    if (!root) return std::unexpected(root.error());
    fsys::path entry_path = *root / path;

    git_index* raw_index = nullptr;
    if (int rc = git_repository_index(&raw_index, repo->get()); rc < 0) return std::unexpected(git_err(rc));
    IndexPtr index(raw_index);
    git_tree_entry* raw_entry = nullptr;
    if (git_tree_entry_bypath(&raw_entry, ct->tree.get(), path.c_str()) < 0) {
        git_error_clear();
        if (auto s = remove_entry(entry_path); !s) return s;
        // A path the index does not hold is already in the wanted state, so the failure is
        // dropped.
        if (git_index_remove_bypath(raw_index, path.c_str()) < 0) git_error_clear();
        if (int rc = git_index_write(raw_index); rc < 0) return std::unexpected(git_err(rc));
        return {};
    }
    TreeEntryPtr entry(raw_entry);
    if (git_tree_entry_type(raw_entry) != GIT_OBJECT_BLOB)
        return fs::fs_fail("not_a_file", fmt::format("path is not a file: {}", path));
    // Loading the blob first means a read failure creates no folders and leaves the current file
    // in place.
    auto bytes = blob_bytes(*repo, git_tree_entry_id(raw_entry));
    if (!bytes) return std::unexpected(bytes.error());
    if (auto s = make_dirs(entry_path.parent_path()); !s) return s;
    if (auto s = write_file_replacing(entry_path, *bytes); !s) return s;
    // git_index_add_bypath hashes the file found in the work tree, so it must come after the
    // write. The change reaches disk only with git_index_write.
    if (int rc = git_index_add_bypath(raw_index, path.c_str()); rc < 0) return std::unexpected(git_err(rc));
    if (int rc = git_index_write(raw_index); rc < 0) return std::unexpected(git_err(rc));
    return {};
}

}  // namespace vnkn_serve::git::revision
