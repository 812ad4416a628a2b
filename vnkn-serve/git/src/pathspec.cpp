/*
 * Builds a `git_strarray` pointing into the caller's strings, which must outlive it unchanged.
 */
#include "pathspec.hpp"

namespace vnkn_serve::git {

Pathspec::Pathspec(const std::vector<std::string>& paths) {
    ptrs_.reserve(paths.size());
    for (const auto& p : paths) ptrs_.push_back(const_cast<char*>(p.c_str()));
    arr_.strings = ptrs_.data();
    arr_.count = ptrs_.size();
}

}  // namespace vnkn_serve::git
