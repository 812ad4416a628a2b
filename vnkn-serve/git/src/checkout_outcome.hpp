#pragma once
// What a checkout of a tree or of a merged index writes into the work tree, so that the next run of
// an operation stopped part way (the service killed) can tell the files it had written from changes
// of the user's, and take them up as its own.

#include <git2.h>

#include <optional>
#include <string>
#include <utility>

#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/handles.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git {

// The labels of a conflict file's sides, as a merge of the remote branch writes them.
struct MergeLabels {
    std::string ancestor;
    std::string ours;
    std::string theirs;
};

// Whether the work tree's file at `path` is as `tree` has it (no file where the tree has none).
bool worktree_as_in(const Repository& repo, const git_tree* tree, const char* path);

// The files of a tree, or of a merged index with its conflicts written as conflict files. The
// tree or index and the repository must outlive it.
class CheckoutOutcome {
public:
    static CheckoutOutcome of_tree(const Repository& repo, const git_tree* tree);
    static CheckoutOutcome of_merge(const Repository& repo, const git_index* merged, MergeLabels labels);

    // Whether `index` stages at `path` what the outcome stages there (no entry where it has none).
    bool staged(const git_index* index, const char* path) const;
    // Whether the work tree's file at `path` is what the outcome writes there, or the start of it (a
    // write stopped part way); no file where the outcome has none counts too, and none where it
    // writes a conflict file (the checkout removes the file first).
    bool written(const char* path) const;
    // Removes the files at the paths where the outcome differs from `head` that it would write
    // whole or in part, and that `head` does not have as they are, so that the checkout writes them
    // again as its own. Any other file stays, and the checkout refuses it.
    Status drop_partly_written(const git_tree* head) const;

private:
    CheckoutOutcome(const Repository& repo, const git_tree* tree, const git_index* merged, MergeLabels labels)
        : repo_(repo), tree_(tree), merged_(merged), labels_(std::move(labels)) {}

    // The bytes the checkout writes at `path`, when it writes a file there.
    std::optional<std::string> bytes_at(const char* path) const;

    const Repository& repo_;
    const git_tree* tree_;
    const git_index* merged_;
    MergeLabels labels_;
};

}  // namespace vnkn_serve::git
