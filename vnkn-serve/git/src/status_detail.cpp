#include <git2/sys/repository.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "index_matches_head.hpp"
#include "lfs.hpp"
#include "pathspec.hpp"
#include "repo_internal.hpp"
#include "service_paths.hpp"
#include "staged_paths.hpp"
#include "status_internal.hpp"
#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/git/status.hpp"
#include "worktree_scan.hpp"

namespace vnkn_serve::git::status {
namespace fsys = std::filesystem;

namespace {

constexpr unsigned INDEX_BITS = GIT_STATUS_INDEX_NEW | GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_INDEX_DELETED |
                                GIT_STATUS_INDEX_RENAMED | GIT_STATUS_INDEX_TYPECHANGE;
constexpr unsigned WT_CHANGE_BITS =
    GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE | GIT_STATUS_WT_RENAMED;

std::string delta_path(const char* raw) {
    if (!raw) return {};
    return paths::normalize_rel_path(base::text::from_utf8_lossy(raw));
}

Result<StatusListPtr> list_status(const Repository& repo, git_status_show_t show, const std::vector<std::string>* only,
                                  bool refresh = true) {
    git_status_options opts = GIT_STATUS_OPTIONS_INIT;
    opts.show = show;
    opts.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX |
                 GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR;
    if (!refresh) opts.flags |= GIT_STATUS_OPT_NO_REFRESH;
    std::optional<Pathspec> paths;
    if (only) {
        opts.pathspec = *paths.emplace(*only).get();
        opts.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    }
    git_status_list* raw = nullptr;
    if (int rc = git_status_list_new(&raw, repo.get(), &opts); rc < 0) return std::unexpected(git_err(rc));
    return StatusListPtr(raw);
}

// The work tree compared with nothing but the scan's candidates, in an index held in memory that
// holds their entries alone and stands in for the repository's own; none when the repository
// ignores case in names, which that index would then have to as well.
Result<std::optional<StatusListPtr>> list_narrowed(const Repository& repo, const WorktreeScan::Narrowed& narrowed) {
    git_index* raw = nullptr;
    if (int rc = git_index_new(&raw); rc < 0) return std::unexpected(git_err(rc));
    IndexPtr index(raw);
    for (const git_index_entry& e : narrowed.entries)
        if (int rc = git_index_add(raw, &e); rc < 0) return std::unexpected(git_err(rc));
    if (int rc = git_repository_set_index(repo.get(), raw); rc < 0) return std::unexpected(git_err(rc));
    if (int rc = git_index_set_caps(raw, GIT_INDEX_CAPABILITY_FROM_OWNER); rc < 0) return std::unexpected(git_err(rc));
    if (git_index_caps(raw) & GIT_INDEX_CAPABILITY_IGNORE_CASE) return std::nullopt;
    if (narrowed.paths.empty()) return StatusListPtr();
    auto list = list_status(repo, GIT_STATUS_SHOW_WORKDIR_ONLY, &narrowed.paths, false);
    if (!list) return std::unexpected(list.error());
    return std::move(*list);
}

// The records of one status entry, its paths normalised; none for an empty path.
void add_change(const Repository& repo, const fsys::path& work_dir, bool lfs_on, const std::string& path,
                const std::string& old_path, unsigned bits, GitStatusDetailOut& out) {
    if (path.empty()) return;
    std::error_code ec;
    bool is_dir = fsys::is_directory(work_dir / path, ec);
    auto change = [&](const char* status, bool with_old) {
        GitFileChange c;
        c.path = path;
        if (with_old && !old_path.empty()) c.old_path = old_path;
        c.status = status;
        c.is_dir = is_dir;
        return c;
    };
    if (bits & GIT_STATUS_CONFLICTED) {
        out.unstaged.push_back(change("conflicted", false));
        return;
    }
    if (bits & INDEX_BITS) {
        const char* s = (bits & GIT_STATUS_INDEX_NEW)       ? "added"
                        : (bits & GIT_STATUS_INDEX_DELETED) ? "deleted"
                        : (bits & GIT_STATUS_INDEX_RENAMED) ? "renamed"
                                                            : "modified";
        out.staged.push_back(change(s, true));
    }
    if ((bits & GIT_STATUS_WT_NEW) && !(bits & INDEX_BITS)) {
        if (!paths::is_vantle_noise_path(path, false)) out.untracked.push_back(change("untracked", false));
    } else if (bits & WT_CHANGE_BITS) {
        if (lfs_on && (bits & GIT_STATUS_WT_MODIFIED) && !(bits & GIT_STATUS_WT_DELETED) &&
            lfs::worktree_matches_lfs_pointer(repo, work_dir, path))
            return;
        const char* s = (bits & GIT_STATUS_WT_DELETED)   ? "deleted"
                        : (bits & GIT_STATUS_WT_RENAMED) ? "renamed"
                                                         : "modified";
        out.unstaged.push_back(change(s, true));
    }
}

// The records of the list's entries (none for a null list), with the statuses the scan settled
// itself among them where libgit2's list would have had them, by path. False, with records added
// already, when the place of a settled status is not plain: the list holds a rename, or is not in
// path order.
bool add_records(const Repository& repo, const fsys::path& work_dir, git_status_list* raw_list,
                 std::span<const KnownStatus> known, GitStatusDetailOut& out) {
    if (!raw_list && known.empty()) return true;
    bool lfs_on = lfs::is_enabled_for_repo(repo);
    auto next_known = known.begin();
    auto add_known_before = [&](const char* key) {
        for (; next_known != known.end() && (!key || next_known->path < key); ++next_known)
            add_change(repo, work_dir, lfs_on, delta_path(next_known->path.c_str()), {}, next_known->status, out);
    };
    const char* last_key = nullptr;
    size_t n = raw_list ? git_status_list_entrycount(raw_list) : 0;
    for (size_t i = 0; i < n; ++i) {
        const git_status_entry* e = git_status_byindex(raw_list, i);
        const git_diff_delta* d = e->head_to_index ? e->head_to_index : e->index_to_workdir;
        if (!known.empty()) {
            const char* key = d ? (d->new_file.path ? d->new_file.path : d->old_file.path) : nullptr;
            bool renamed = e->status & (GIT_STATUS_INDEX_RENAMED | GIT_STATUS_WT_RENAMED);
            if (!key || renamed || (last_key && std::strcmp(last_key, key) > 0)) return false;
            add_known_before(key);
            last_key = key;
        }
        std::string path, old_path;
        if (d) {
            std::string o = delta_path(d->old_file.path);
            std::string nw = delta_path(d->new_file.path);
            if (!o.empty() && !nw.empty()) {
                path = nw;
                if (o != nw) old_path = o;
            } else {
                path = !nw.empty() ? nw : o;
            }
        }
        add_change(repo, work_dir, lfs_on, path, old_path, e->status, out);
    }
    add_known_before(nullptr);
    return true;
}

}  // namespace

Result<GitStatusDetailOut> status_detail(const fsys::path& work_dir, Comparison comparison) {
    GitStatusDetailOut out;
    if (!repo::is_repo(work_dir)) return out;
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    out.is_repo = true;
    out.branch = repo::current_branch(*repo);

    // Started before the index is loaded; runs while libgit2 loads it.
    std::optional<WorktreeScan> scan;
    if (comparison == Comparison::ScanFirst) scan.emplace(*repo);
    // With nothing staged, as the index file's own tree cache shows, libgit2 need not load the
    // index at all: it compares the candidates against their entries alone. Whatever keeps that
    // from being the same answer (the scan cannot judge, names ignore case, the index file
    // changed meanwhile) has libgit2 compare the whole work tree.
    if (TreePtr head = scan ? repo::head_tree(*repo) : TreePtr(); head && scan->holds_tree(*git_tree_id(head.get()))) {
        auto narrowed = scan->candidate_entries();
        if (!narrowed) return status_detail(work_dir, Comparison::LibraryOnly);
        auto list = list_narrowed(*repo, *narrowed);
        if (!list) return std::unexpected(list.error());
        if (!*list || !scan->index_file_unchanged()) return status_detail(work_dir, Comparison::LibraryOnly);
        if (add_records(*repo, work_dir, (*list)->get(), narrowed->known, out)) return out;
        // A rename among libgit2's records: it places every record, the settled ones too.
        out.staged.clear();
        out.unstaged.clear();
        out.untracked.clear();
        for (const KnownStatus& k : narrowed->known) narrowed->paths.push_back(k.path);
        std::sort(narrowed->paths.begin(), narrowed->paths.end());
        narrowed->known.clear();
        list = list_narrowed(*repo, *narrowed);
        if (!list) return std::unexpected(list.error());
        if (!*list) return status_detail(work_dir, Comparison::LibraryOnly);
        add_records(*repo, work_dir, (*list)->get(), {}, out);
        return out;
    }
    git_index* raw_index = nullptr;
    if (int rc = git_repository_index(&raw_index, repo->get()); rc < 0) return std::unexpected(git_err(rc));
    IndexPtr index(raw_index);
    // With nothing staged the HEAD-to-index comparison (reading every tree of HEAD) finds
    // nothing, so only the work tree is compared; its entries are then the same.
    git_oid loaded = *git_index_checksum(raw_index);
    bool nothing_staged = index_matches_head(*repo, raw_index);
    // libgit2 need only look at the paths that the scan cannot call unmodified, and at what
    // is staged.
    std::optional<std::vector<std::string>> candidates;
    if (scan) candidates = scan->candidates(raw_index);
    scan.reset();
    if (candidates && !nothing_staged) {
        auto staged = staged_paths(*repo, raw_index);
        if (staged) {
            candidates->insert(candidates->end(), staged->begin(), staged->end());
            std::sort(candidates->begin(), candidates->end());
            candidates->erase(std::unique(candidates->begin(), candidates->end()), candidates->end());
        } else {
            candidates.reset();
        }
    }
    git_status_show_t sides = nothing_staged ? GIT_STATUS_SHOW_WORKDIR_ONLY : GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    Result<StatusListPtr> list = StatusListPtr();
    if (!candidates) {
        list = list_status(*repo, sides, nullptr);
    } else if (!candidates->empty()) {
        list = list_status(*repo, sides, &*candidates);
    } else if (git_index_read(raw_index, 0) < 0) {
        // Nothing to compare; the index is still reread, as a status call would.
        git_error_clear();
    }
    // The status call rereads an index that changed on disk meanwhile: then compare in full.
    if (list && (nothing_staged || candidates) && !git_oid_equal(&loaded, git_index_checksum(raw_index)))
        list = list_status(*repo, GIT_STATUS_SHOW_INDEX_AND_WORKDIR, nullptr);
    if (!list) return std::unexpected(list.error());
    add_records(*repo, work_dir, list->get(), {}, out);
    return out;
}

Result<GitStatusDetailOut> status_detail(const fsys::path& work_dir) {
    return status_detail(work_dir, Comparison::ScanFirst);
}

GitStatusOut porcelain_status(const GitStatusDetailOut& detail) {
    GitStatusOut out;
    if (!detail.is_repo) return out;
    out.is_repo = true;
    auto line = [&](std::string_view prefix, const std::string& path) {
        if (!out.porcelain.empty()) out.porcelain += '\n';
        out.porcelain += prefix;
        out.porcelain += path;
    };
    for (const auto& c : detail.staged) {
        std::string_view p = c.status == "added"     ? "A "
                             : c.status == "deleted" ? "D "
                             : c.status == "renamed" ? "R "
                                                     : "M ";
        line(p, c.path);
    }
    for (const auto& c : detail.unstaged) {
        std::string_view p = c.status == "deleted"      ? " D "
                             : c.status == "renamed"    ? " R "
                             : c.status == "conflicted" ? "UU "
                                                        : " M ";
        line(p, c.path);
    }
    for (const auto& c : detail.untracked) line("?? ", c.path);
    return out;
}

Result<GitStatusOut> status(const fsys::path& work_dir) {
    auto detail = status_detail(work_dir);
    if (!detail) return std::unexpected(detail.error());
    return porcelain_status(*detail);
}

}  // namespace vnkn_serve::git::status
