#pragma once
// The duration text of the export's closing log line.

#include <chrono>
#include <string>

namespace vantle_publish::export_ {

// Below one second in whole milliseconds ("999 ms"); below a minute in seconds with three
// decimals ("1.500 s", "60.000 s" for 59.9996 s); then "{m}m {s}s", from an hour "{h}h {m}m {s}s".
std::string format_duration_prefer_ms(std::chrono::nanoseconds duration);

}  // namespace vantle_publish::export_
