/*
 * Lets one holder at a time write a given name in a folder. Taking a turn blocks until the earlier
 * holder's Turn is destroyed; other keys do not hold it up.
 */
#include "quillo_utils/write_turns.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "base/err/os_error.hpp"

namespace vnkn_serve::fs {

WriteTurns::Turn::Turn(WriteTurns& turns, Key key) : turns_(&turns), key_(std::move(key)) {}

// The moved-from turn loses its owner, so its destructor releases nothing.
WriteTurns::Turn::Turn(Turn&& other) noexcept
    : turns_(std::exchange(other.turns_, nullptr)), key_(std::move(other.key_)) {}

WriteTurns::Turn::~Turn() {
    if (!turns_) return;
    {
        std::lock_guard lock(turns_->mutex_);
        turns_->held_.erase(key_);
    }
    // Waiters for different keys share this condition, so waking just one could pick the wrong
    // one.
    turns_->released_.notify_all();
}

std::expected<WriteTurns::Turn, std::error_code> WriteTurns::take(int dir, const std::string& name) {
    struct stat st{};
    if (::fstat(dir, &st) != 0) return std::unexpected(base::err::errno_code(errno));
    // Device and inode identify the folder, so descriptors opened through different paths still
    // share one turn.
    Turn::Key key{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), name};
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_.contains(key); });
    held_.insert(key);
    return Turn(*this, std::move(key));
}

}  // namespace vnkn_serve::fs
