#include <mutex>

#include "regex_match_blocks.hpp"
#include "vnkn_serve/git/handles.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git {

void ensure_libgit2() {
    // Process state: libgit2 stays initialised for the life of the process.
    static std::once_flag once;
    std::call_once(once, [] {
        regex_match_blocks::prepare();
        git_libgit2_init();
    });
}

void Repository::reset() noexcept {
    if (raw_) git_repository_free(raw_);
    raw_ = nullptr;
}

}  // namespace vnkn_serve::git
