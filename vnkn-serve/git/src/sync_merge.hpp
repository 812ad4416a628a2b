#pragma once
// A sync's merge that leaves conflicts for the user, written in an order that a sync stopped part
// way (the service killed) leaves nothing a later sync could take for a finished merge: a mark
// naming the remote's commit first, then the files and the index, then the merge's state files
// (MERGE_HEAD last of them), and the mark removed at the end. The next sync takes up what the mark
// shows was left.

#include <git2.h>

#include <string>

#include "checkout_outcome.hpp"
#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::sync {

// The labels a merge of `their_ref` into HEAD writes into conflict files: the merge base's summary
// ("empty base" without one), "HEAD", and the last part of the remote branch's name.
Result<MergeLabels> merge_labels(const Repository& repo, const git_commit* ours, const git_commit* theirs,
                                 const std::string& their_ref);

// Writes `merged` (with conflicts) into the work tree and the index, and the merge state of
// `theirs` from `their_ref`.
Status merge_with_conflicts(const Repository& repo, const git_commit* ours, const git_commit* theirs,
                            const git_index* merged, const CheckoutOutcome& outcome, const MergeLabels& labels,
                            const std::string& their_ref);

// What a merge with conflicts that was stopped left: its state files are written when its index
// was, so that the conflicts are the user's to resolve; else nothing is kept but the files, which
// the next merge takes up. Nothing to do without the mark.
Status take_up_stopped_merge(const Repository& repo);

}  // namespace vnkn_serve::git::sync
