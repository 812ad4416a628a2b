/*
 * Turns an embedded text into the service's build number and joins it to the release version; text
 * that is not a number yields 0 instead of an error.
 */
#include "vnkn_serve/build_meta.hpp"

#include <fmt/format.h>

namespace vnkn_serve::build_meta {

namespace {
constexpr std::string_view kEmbeddedBuildNumber = "21\n";

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::uint32_t parse_build_number(std::string_view text) {
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after every digit, so the 64-bit value cannot wrap however long the text is:
        // 4294967296 is refused at its tenth digit.
        if (value > 4294967295u) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t build_number() { return parse_build_number(kEmbeddedBuildNumber); }

std::string version_line() { return fmt::format("{}+{}", kVersion, build_number()); }

}  // namespace vnkn_serve::build_meta
