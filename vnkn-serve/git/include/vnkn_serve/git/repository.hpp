/*
 * A move-only owner of one libgit2 handle: moving empties the source, so the handle passes to a
 * single new owner, and `reset()` runs on destruction and before a move assignment takes over
 * another handle. A default-built or moved-from object holds null and tests false.
 */
#pragma once
// An open repository, owned; the libgit2 handle stays out of public headers.

#include <utility>

struct git_repository;

namespace vnkn_serve::git {

class Repository {
public:
    Repository() = default;
    explicit Repository(git_repository* raw) noexcept : raw_(raw) {}
    Repository(Repository&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
    Repository& operator=(Repository&& other) noexcept {
        // Without this check, assigning an object to itself would reset the very handle it should
        // keep.
        if (this != &other) {
            reset();
            raw_ = std::exchange(other.raw_, nullptr);
        }
        return *this;
    }
    Repository(const Repository&) = delete;
    Repository& operator=(const Repository&) = delete;
    ~Repository() { reset(); }

    git_repository* get() const noexcept { return raw_; }
    explicit operator bool() const noexcept { return raw_ != nullptr; }

private:
    void reset() noexcept;
    git_repository* raw_ = nullptr;
};

}  // namespace vnkn_serve::git
