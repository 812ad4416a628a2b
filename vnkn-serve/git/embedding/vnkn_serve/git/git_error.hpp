#pragma once
// libgit2 failures as values: read once, right after the failing call, and cleared.

#include <git2.h>

#include <string>
#include <system_error>

#include "vnkn_serve/git/fs_error.hpp"

namespace vnkn_serve::git {

struct GitError {
    int code = -1;  // the failing call's return code
    int klass = 0;  // libgit2 error class
    std::string message;

    // "{message}; class={Name} ({n}); code={Name} ({n})", class and code only when not none/generic.
    std::string display() const;
};

// Takes the thread's last libgit2 error for a call that returned `code`, and clears it.
GitError take_git_error(int code);

// "git_error" with libgit2's message alone.
FsError git_err(const GitError& e);
inline FsError git_err(int code) { return git_err(take_git_error(code)); }

// "io_error" with the operating system's text: "{description} (os error {n})".
FsError io_err(int errno_value);
FsError io_err(const std::error_code& ec);

}  // namespace vnkn_serve::git
