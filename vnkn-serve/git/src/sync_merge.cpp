/*
 * Leaves a conflicted merge in the repository in the form git expects, and recovers one that was
 * cut short. merge_with_conflicts writes a mark file, checks the merged index out, writes the
 * merge state files and removes the mark. If the process stops in between, the mark survives, and
 * take_up_stopped_merge uses it on the next sync to write the missing state.
 */
#include "sync_merge.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "repo_internal.hpp"
#include "sync_internal.hpp"
#include "write_file.hpp"

namespace vnkn_serve::git::sync {

namespace {

namespace fsys = std::filesystem;

// Lives in the git directory and holds one line: their commit id, a space and their ref.
constexpr const char* kMarkName = "quillo-merging";

fsys::path git_dir(const Repository& repo) { return fsys::path(git_repository_path(repo.get())); }

// ORIG_HEAD, MERGE_MODE and MERGE_MSG (the conflicted paths listed), then MERGE_HEAD.
Status write_merge_state(const Repository& repo, const git_oid* ours, const git_oid* theirs,
                         const std::string& their_ref, const git_index* index) {
    std::string message = fmt::format("Merge remote-tracking branch '{}'\n", their_ref);
    if (git_index_has_conflicts(index)) {
        message += "\n#Conflicts:\n";
        // A conflicted path can have up to three entries, one per stage, which are adjacent
        // because the index is sorted by path. Comparing with the previous one lists each path
        // once.
        const char* last = nullptr;
        for (size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
            const git_index_entry* e = git_index_get_byindex(const_cast<git_index*>(index), i);
            if (!git_index_entry_is_conflict(e)) continue;
            if (!last || std::strcmp(last, e->path) != 0) message += fmt::format("#\t{}\n", e->path);
            last = e->path;
        }
    }
    const fsys::path dir = git_dir(repo);
    if (auto ok = write_file_replacing(dir / "ORIG_HEAD", repo::oid_text(ours) + "\n"); !ok) return ok;
    if (auto ok = write_file_replacing(dir / "MERGE_MODE", "no-ff"); !ok) return ok;
    if (auto ok = write_file_replacing(dir / "MERGE_MSG", message); !ok) return ok;
    // Written last because its presence is what makes git report a merge in progress; by then the
    // other files are in place.
    return write_file_replacing(dir / "MERGE_HEAD", repo::oid_text(theirs) + "\n");
}

// Errors are ignored, a missing mark included.
void remove_mark(const Repository& repo) {
    std::error_code ec;
    fsys::remove(git_dir(repo) / kMarkName, ec);
}

}  // namespace

Result<MergeLabels> merge_labels(const Repository& repo, const git_commit* ours, const git_commit* theirs,
                                 const std::string& their_ref) {
    MergeLabels labels{"empty base", "HEAD", their_ref};
    // "origin/main" gives "main", "origin/" gives "theirs", and a ref without a slash is kept
    // whole.
    if (auto slash = their_ref.rfind('/'); slash != std::string::npos)
        labels.theirs = slash + 1 == their_ref.size() ? "theirs" : their_ref.substr(slash + 1);
    git_oid base;
    const int rc = git_merge_base(&base, repo.get(), git_commit_id(ours), git_commit_id(theirs));
    // Unrelated histories have no common commit, which is no failure here: the ancestor keeps the
    // label "empty base".
    if (rc == GIT_ENOTFOUND) {
        git_error_clear();
        return labels;
    }
    if (rc < 0) return std::unexpected(git_err(rc));
    auto commit = repo::lookup_commit(repo, &base);
    if (!commit) return std::unexpected(commit.error());
    const char* summary = git_commit_summary(commit->get());
    labels.ancestor = summary ? summary : "";
    return labels;
}

Status merge_with_conflicts(const Repository& repo, const git_commit* ours, const git_commit* theirs,
                            const git_index* merged, const CheckoutOutcome& outcome, const MergeLabels& labels,
                            const std::string& their_ref) {
    if (auto ok = write_file_replacing(git_dir(repo) / kMarkName,
                             fmt::format("{} {}\n", repo::oid_text(git_commit_id(theirs)), their_ref));
        !ok)
        return ok;
    if (TreePtr head = repo::head_tree(repo))
        if (auto dropped = outcome.drop_partly_written(head.get()); !dropped) return dropped;
    git_checkout_options opts;
    git_checkout_options_init(&opts, GIT_CHECKOUT_OPTIONS_VERSION);
    // Safe mode refuses to overwrite local changes, while files missing from the work tree are
    // written again.
    opts.checkout_strategy = GIT_CHECKOUT_SAFE | GIT_CHECKOUT_RECREATE_MISSING;
    opts.ancestor_label = labels.ancestor.c_str();
    opts.our_label = labels.ours.c_str();
    opts.their_label = labels.theirs.c_str();
    if (int rc = git_checkout_index(repo.get(), const_cast<git_index*>(merged), &opts); rc < 0) {
        // The checkout did not go through, so there is no merge for a later sync to take up.
        remove_mark(repo);
        return std::unexpected(map_checkout_err(take_git_error(rc)));
    }
    // On failure the mark stays, so that the next sync can write the state again.
    if (auto ok = write_merge_state(repo, git_commit_id(ours), git_commit_id(theirs), their_ref, merged); !ok)
        return ok;
    remove_mark(repo);
    return {};
}

Status take_up_stopped_merge(const Repository& repo) {
    std::ifstream mark(git_dir(repo) / kMarkName);
    std::string oid_text, their_ref;
    // No mark, or one without both words, means there is nothing to take up.
    if (!(mark >> oid_text >> their_ref)) return {};
    // Closed before removal, as Windows does not delete a file that is open.
    mark.close();
    git_oid theirs;
    // If git already reports a merge, MERGE_HEAD was written and only the mark is left over.
    if (git_repository_state(repo.get()) != GIT_REPOSITORY_STATE_MERGE &&
        git_oid_fromstr(&theirs, oid_text.c_str()) == 0) {
        git_index* raw_index = nullptr;
        if (int rc = git_repository_index(&raw_index, repo.get()); rc < 0) return std::unexpected(git_err(rc));
        IndexPtr index(raw_index);
        git_oid head;
        // Without conflicts in the index there is no merge to restore, and the mark is simply
        // dropped.
        if (git_index_has_conflicts(raw_index) && git_reference_name_to_id(&head, repo.get(), "HEAD") == 0)
            if (auto ok = write_merge_state(repo, &head, &theirs, their_ref, raw_index); !ok) return ok;
        git_error_clear();
    }
    remove_mark(repo);
    return {};
}

}  // namespace vnkn_serve::git::sync
