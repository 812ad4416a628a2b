#pragma once
// One file copied into place without a half-written state: the bytes go to a temporary name
// beside the destination, are flushed and renamed over it, so an interrupted copy leaves the
// old destination (or none), never a truncated file under its name.

#include <cstddef>
#include <filesystem>
#include <functional>

#include "base/err/error.hpp"

namespace vantle_publish::serve::file_copy {

struct CopyOptions {
    // The source's modification time carried over to the destination. The data then also reaches
    // the disk before the rename: after a power loss the destination's time must not vouch for
    // data that never arrived.
    bool keep_mtime = false;
    // An entry already at the destination stays and the copy is dropped (for destinations whose
    // name stands for their content).
    bool keep_existing = false;
    // Called after each chunk written (a chunk is as large as the kernel copies at once, or
    // `kChunkBytes` where the bytes pass through memory); empty files write none.
    std::function<void()> on_chunk{};
};

// The size of one chunk of file data copied through memory.
inline constexpr std::size_t kChunkBytes = 64'000;

// Copies the open regular file `source_fd` to `target` (its folder must exist), carrying over
// the permission bits. An error names the failing step by its system error; the destination is
// then as it was.
base::Result<void> copy_open_file(int source_fd, const std::filesystem::path& target, const CopyOptions& options);

}  // namespace vantle_publish::serve::file_copy
