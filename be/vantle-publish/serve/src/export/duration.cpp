/*
 * Formats a duration in a unit that grows with its length: below one second whole milliseconds,
 * below a minute seconds with three decimals.
 */
#include "export/duration.hpp"

#include <fmt/format.h>

namespace vantle_publish::export_ {

std::string format_duration_prefer_ms(std::chrono::nanoseconds duration) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    if (millis < 1000) return fmt::format("{} ms", millis);
    const double seconds = std::chrono::duration<double>(duration).count();
    if (seconds < 60) return fmt::format("{:.3f} s", seconds);
    // Fractions are cut off: 3725.9 s becomes 3725 and prints "1h 2m 5s".
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    if (whole >= 3600) return fmt::format("{}h {}m {}s", whole / 3600, whole % 3600 / 60, whole % 60);
    return fmt::format("{}m {}s", whole / 60, whole % 60);
}

}  // namespace vantle_publish::export_
