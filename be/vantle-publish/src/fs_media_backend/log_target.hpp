#pragma once
// The target of the media back end's log lines, and the time they report.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace vantle_publish::fs_media_backend {

inline constexpr std::string_view kLogTarget = "vantle_publish::fs_media_backend";

inline std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point started) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace vantle_publish::fs_media_backend
