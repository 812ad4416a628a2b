#pragma once
// The tree an export builds beside the dist folder: readers of the dist folder (the dist server,
// the publish push, a browser) go on seeing the previous complete site until the run succeeds,
// when the new tree takes its place in one rename and the old one is set aside, to be removed
// after the run has answered.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "envelopes/workspace_error.hpp"

namespace vnkn_serve::preview {

class DistBuild {
public:
    // Starts the tree for `dist`: what a killed run left there (its own tree, a previous site it had
    // moved or set aside) is set aside under names of its own, each in one rename, for
    // `take_left_over` (what cannot be moved is removed at once); the folder is made again (beside
    // `dist`, under a staging name that listings and git leave out) and the incomplete marker
    // written into it. Errors: "remove dist {}: {}", "create dist {}: {}" (the dist folder, the
    // system's text). Blocking.
    static std::expected<DistBuild, workspace::WorkspaceError> begin(const std::filesystem::path& dist);
    // No tree (what a result holds before it is set).
    DistBuild() = default;
    DistBuild(DistBuild&& other) noexcept;
    DistBuild& operator=(DistBuild&&) = delete;
    DistBuild(const DistBuild&) = delete;
    DistBuild& operator=(const DistBuild&) = delete;
    // A tree never put in place is removed with everything in it.
    ~DistBuild();

    // Where the run writes.
    const std::filesystem::path& dir() const { return dir_; }
    // The marker removed and the tree swapped into the dist folder's place. The previous site is
    // moved aside under a name of its own (beside `dist`, left out by listings and git) that is
    // returned for `remove_set_aside`; empty when there was none or it could not be moved aside,
    // then it is removed at once. Error: "create dist {}: {}". Blocking.
    std::expected<std::filesystem::path, workspace::WorkspaceError> put_in_place();

    // The folders that killed runs left beside `dist`, found by `begin`, for `remove_set_aside`
    // while the run goes on (another removal may be at work on one of them); once.
    std::vector<std::filesystem::path> take_left_over() { return std::exchange(left_over_, {}); }

    // Removes a previous site that `put_in_place` set aside, or what `take_left_over` gave, as far
    // as it can. Blocking.
    static void remove_set_aside(const std::filesystem::path& set_aside);

private:
    DistBuild(std::filesystem::path dist, std::filesystem::path dir, std::vector<std::filesystem::path> left_over);
    std::filesystem::path dist_;
    std::filesystem::path dir_;  // empty once put in place or moved from
    std::vector<std::filesystem::path> left_over_;
};

}  // namespace vnkn_serve::preview
