#pragma once
// A pathspec for libgit2 that borrows the given strings.

#include <git2.h>

#include <string>
#include <vector>

namespace vnkn_serve::git {

class Pathspec {
public:
    explicit Pathspec(const std::vector<std::string>& paths);
    const git_strarray* get() const { return &arr_; }

private:
    std::vector<char*> ptrs_;
    git_strarray arr_{};
};

}  // namespace vnkn_serve::git
