#pragma once
// File times as the index keeps them.

#include <cstdint>

namespace vantle_publish::paths {

// Nanoseconds since 1970-01-01 UTC of a file time given as seconds and nanoseconds; 0 for a time
// before then.
inline std::uint64_t nanos_since_epoch(std::int64_t seconds, std::uint32_t nanos) {
    if (seconds < 0) return 0;
    return static_cast<std::uint64_t>(seconds) * 1'000'000'000u + nanos;
}

}  // namespace vantle_publish::paths
