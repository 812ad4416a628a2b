#pragma once
// The resident memory of a process (its pages in RAM), read from /proc.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace base::proc {

// Bytes of `pid`'s memory in RAM now; none when the process has gone or /proc cannot be read.
std::optional<std::uint64_t> resident_bytes(pid_t pid);
// The same for this process.
std::optional<std::uint64_t> own_resident_bytes();

}  // namespace base::proc
