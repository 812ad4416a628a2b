/*
 * Moves paths between the disk, the index and HEAD: stage brings the index in line with the disk,
 * unstage puts HEAD's version back into the index, and discard undoes changes in both the index
 * and the work folder. Each opens the repository anew and works on paths cleaned by usable_paths;
 * an empty request succeeds and touches nothing. unstage and discard read status_detail before
 * they change anything, because its lists decide which further paths are affected.
 */
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "index_add.hpp"
#include "lfs.hpp"
#include "pathspec.hpp"
#include "repo_internal.hpp"
#include "service_paths.hpp"
#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/git/status.hpp"

namespace vnkn_serve::git::status {
namespace fsys = std::filesystem;

namespace {

// Normalised paths, without empty and generated-output ones.
std::vector<std::string> usable_paths(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        std::string n = paths::normalize_rel_path(p);
        // An empty path has to go: joined to the work folder it would name that folder itself, and
        // stage would then add it as a folder.
        if (n.empty() || paths::is_vantle_noise_path(n, false)) continue;
        out.push_back(std::move(n));
    }
    return out;
}

Result<IndexPtr> load_index(const Repository& repo) {
    git_index* raw = nullptr;
    if (int rc = git_repository_index(&raw, repo.get()); rc < 0) return std::unexpected(git_err(rc));
    return IndexPtr(raw);
}

Status stage_missing(git_index* index, const std::string& path) {
    // An exact entry is a deleted file. Otherwise the path may be a deleted folder, which the
    // index knows just by the entries below it; with none of those either, nothing changes and the
    // call succeeds.
    if (git_index_get_bypath(index, path.c_str(), 0)) {
        if (int rc = git_index_remove_bypath(index, path.c_str()); rc < 0) return std::unexpected(git_err(rc));
        return {};
    }
    std::string folder = path;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    std::string prefix = folder + "/";
    // Collected first and removed afterwards, because a removal shifts the positions that the loop
    // walks.
    std::vector<std::string> under;
    size_t n = git_index_entrycount(index);
    for (size_t i = 0; i < n; ++i) {
        const git_index_entry* e = git_index_get_byindex(index, i);
        std::string p = base::text::from_utf8_lossy(e->path);
        if (p.starts_with(prefix)) under.push_back(e->path);
    }
    for (const auto& p : under)
        if (int rc = git_index_remove_bypath(index, p.c_str()); rc < 0) return std::unexpected(git_err(rc));
    return {};
}

}  // namespace

Status stage(const fsys::path& work_dir, const std::vector<std::string>& paths_in) {
    if (paths_in.empty()) return {};
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    auto index = load_index(*repo);
    if (!index) return std::unexpected(index.error());
    bool lfs_on = lfs::is_enabled_for_repo(*repo);
    for (const auto& path : usable_paths(paths_in)) {
        if (auto guarded = paths::safe_join(work_dir, path); !guarded) return std::unexpected(guarded.error());
        fsys::path abs = work_dir / path;
        std::error_code ec;
        auto st = fsys::status(abs, ec);
        if (ec || !fsys::exists(st)) {
            if (auto s = stage_missing(index->get(), path); !s) return s;
        } else if (fsys::is_directory(st)) {
            if (auto s = index_add::add_folder(*repo, work_dir, index->get(), path, lfs_on); !s) return s;
        } else {
            // Stays false when LFS is off or does not take the file, which is then added as
            // ordinary content. An LFS error ends the call instead of falling back to that.
            bool staged = false;
            if (lfs_on) {
                auto as_lfs = lfs::try_stage_file_as_lfs(*repo, work_dir, path, index->get());
                if (!as_lfs) return std::unexpected(as_lfs.error());
                staged = *as_lfs;
            }
            if (!staged)
                if (int rc = git_index_add_bypath(index->get(), path.c_str()); rc < 0)
                    return std::unexpected(git_err(rc));
        }
    }
    // Written once after the whole batch, so a path that fails earlier returns without this write.
    if (int rc = git_index_write(index->get()); rc < 0) return std::unexpected(git_err(rc));
    return {};
}

Status unstage(const fsys::path& work_dir, const std::vector<std::string>& paths_in) {
    if (paths_in.empty()) return {};
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    CommitPtr head = repo::head_commit(*repo);

    std::vector<std::string> targets;
    for (const auto& path : usable_paths(paths_in)) {
        std::error_code ec;
        // A path that is not a folder on disk, a deleted one included, is taken as it stands. A
        // folder is replaced by the index entries below it: for "src", "src/a.c" counts and
        // "src2/a.c" does not, because the character after the prefix must be "/".
        if (!fsys::is_directory(work_dir / path, ec)) {
            targets.push_back(path);
            continue;
        }
        auto index = load_index(*repo);
        if (!index) return std::unexpected(index.error());
        std::string folder = path;
        while (!folder.empty() && folder.back() == '/') folder.pop_back();
        size_t n = git_index_entrycount(index->get());
        for (size_t i = 0; i < n; ++i) {
            std::string_view p = git_index_get_byindex(index->get(), i)->path;
            if (p == folder || (p.starts_with(folder) && p.size() > folder.size() && p[folder.size()] == '/'))
                targets.emplace_back(p);
        }
    }

    auto detail = status_detail(work_dir);
    if (!detail) return std::unexpected(detail.error());
    auto contains = [&](const std::string& p) { return std::find(targets.begin(), targets.end(), p) != targets.end(); };
    // A rename is one change with two paths, and unstaging half of it would leave the index with
    // both names or neither. For a.txt renamed to b.txt, asking for b.txt therefore also targets
    // a.txt.
    for (const auto* list : {&detail->staged, &detail->unstaged}) {
        for (const auto& c : *list) {
            if (!c.old_path) continue;
            if (contains(*c.old_path) || contains(c.path)) {
                targets.push_back(*c.old_path);
                targets.push_back(c.path);
            }
        }
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    // libgit2 takes an empty path list as all paths, so going on would unstage everything.
    if (targets.empty()) return {};

    if (head) {
        Pathspec spec(targets);
        // Entries that HEAD has go back to its version and the others leave the index; files on
        // disk stay as they are.
        if (int rc = git_reset_default(repo->get(), reinterpret_cast<git_object*>(head.get()), spec.get()); rc < 0)
            return std::unexpected(git_err(rc));
        return {};
    }
    // Without a commit there is no version to go back to, so unstaging means dropping the entries.
    auto index = load_index(*repo);
    if (!index) return std::unexpected(index.error());
    for (const auto& t : targets)
        if (int rc = git_index_remove_bypath(index->get(), t.c_str()); rc < 0) return std::unexpected(git_err(rc));
    if (int rc = git_index_write(index->get()); rc < 0) return std::unexpected(git_err(rc));
    return {};
}

namespace {

// Removes a discarded path from disk: a folder with its content, a link as a link.
Status remove_discarded(const fsys::path& abs) {
    std::error_code ec;
    // The link itself is looked at, so one that points to a folder is unlinked and the folder's
    // content stays. A path already gone counts as removed.
    auto st = fsys::symlink_status(abs, ec);
    if (ec || !fsys::exists(st)) return {};
    if (fsys::is_directory(st))
        fsys::remove_all(abs, ec);
    else
        fsys::remove(abs, ec);
    if (ec) return fs::fs_fail("io_error", fmt::format("remove {}: {}", abs.string(), io_err(ec).message));
    return {};
}

}  // namespace

Status discard(const fsys::path& work_dir, const std::vector<std::string>& paths_in) {
    if (paths_in.empty()) return {};
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    std::vector<std::string> requested = usable_paths(paths_in);
    if (requested.empty()) return {};
    auto detail = status_detail(work_dir);
    if (!detail) return std::unexpected(detail.error());

    std::vector<std::string> targets;
    for (const auto& req : requested) {
        bool matched = false;
        // A requested folder becomes the changed paths below it. A request that matches no change
        // is kept as asked and goes to the checkout as a tracked path.
        for (const auto* list : {&detail->staged, &detail->unstaged, &detail->untracked}) {
            for (const auto& c : *list) {
                if (c.path == req ||
                    (c.path.starts_with(req) && c.path.size() > req.size() && c.path[req.size()] == '/')) {
                    targets.push_back(c.path);
                    matched = true;
                }
            }
        }
        if (!matched) targets.push_back(req);
    }
    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());

    auto in_list = [](const std::vector<GitFileChange>& list, const std::string& p, const char* status) {
        return std::any_of(list.begin(), list.end(),
                           [&](const GitFileChange& c) { return c.path == p && (!status || c.status == status); });
    };
    std::vector<std::string> to_delete;
    std::vector<std::string> tracked;
    for (const auto& t : targets) {
        // A staged new file lands in both lists: the reset takes it out of the index, and as HEAD
        // has no copy to restore, it is deleted from disk. An untracked file is just deleted, and
        // a modified one just restored.
        bool untracked = in_list(detail->untracked, t, nullptr);
        if (untracked || in_list(detail->staged, t, "added")) to_delete.push_back(t);
        if (!untracked) tracked.push_back(t);
    }

    git_reference* head_raw = nullptr;
    int head_rc = git_repository_head(&head_raw, repo->get());
    // A HEAD that cannot be resolved, as on a branch without commits, leads to the index-only
    // branch below and is not reported as an error.
    if (head_rc < 0) git_error_clear();
    ReferencePtr head_ref(head_raw);
    if (head_rc == 0) {
        CommitPtr head = repo::head_commit(*repo);
        if (head) {
            Pathspec spec(targets);
            auto* head_obj = reinterpret_cast<git_object*>(head.get());
            if (int rc = git_reset_default(repo->get(), head_obj, spec.get()); rc < 0)
                return std::unexpected(git_err(rc));
            // An empty list would make the forced checkout cover the whole work tree, which would
            // happen here when just untracked files are discarded.
            if (!tracked.empty()) {
                Pathspec checkout_spec(tracked);
                git_checkout_options co = GIT_CHECKOUT_OPTIONS_INIT;
                // The paths are literal: a name holding "*" must not restore its look-alikes.
                co.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
                co.paths = *checkout_spec.get();
                if (int rc = git_checkout_tree(repo->get(), head_obj, &co); rc < 0) return std::unexpected(git_err(rc));
            }
        }
    } else {
        auto index = load_index(*repo);
        if (!index) return std::unexpected(index.error());
        for (const auto& t : targets)
            if (git_index_remove_bypath(index->get(), t.c_str()) < 0) git_error_clear();
        if (int rc = git_index_write(index->get()); rc < 0) return std::unexpected(git_err(rc));
    }

    // Comes last, so a failed reset or checkout returns while these files, of which HEAD has no
    // copy, are still on disk.
    for (const auto& p : to_delete)
        if (auto s = remove_discarded(work_dir / p); !s) return s;
    return {};
}

}  // namespace vnkn_serve::git::status
