#include "vnkn_serve/git/memory_store.hpp"

#include <git2/sys/mempack.h>
#include <git2/sys/odb_backend.h>

#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/handles.hpp"

namespace vnkn_serve::git::repo {

namespace {
// Above the loose (1) and pack (2) stores, so that every write lands in memory.
constexpr int MEMORY_STORE_PRIORITY = 1000;
}  // namespace

Status keep_writes_in_memory(const Repository& repo) {
    git_odb* raw_odb = nullptr;
    if (int rc = git_repository_odb(&raw_odb, repo.get()); rc < 0) return std::unexpected(git_err(rc));
    OdbPtr odb(raw_odb);
    git_odb_backend* memory = nullptr;
    if (int rc = git_mempack_new(&memory); rc < 0) return std::unexpected(git_err(rc));
    if (int rc = git_odb_add_backend(raw_odb, memory, MEMORY_STORE_PRIORITY); rc < 0) {
        memory->free(memory);
        return std::unexpected(git_err(rc));
    }
    return {};  // the object database owns the store now
}

}  // namespace vnkn_serve::git::repo
