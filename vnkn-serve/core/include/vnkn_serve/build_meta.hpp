#pragma once
// Version and build number of the service.

#include <cstdint>
#include <string>
#include <string_view>

#include "quillo_build/constants.hpp"

namespace vnkn_serve::build_meta {

inline constexpr std::string_view kVersion = quillo_build::kReleaseVersion;

// The embedded build-number text read as an unsigned 32-bit number; 0 when it is not one.
std::uint32_t build_number();
// "0.8.1+21"
std::string version_line();

// `text` trimmed, one leading "+" allowed, decimal digits only, at most 4294967295; else 0.
std::uint32_t parse_build_number(std::string_view text);

}  // namespace vnkn_serve::build_meta
