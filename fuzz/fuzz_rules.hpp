#pragma once
// What the fuzzers' rules share: a broken rule aborts the run like a crash does, printing the rule
// and (the first 300 bytes of) the text that broke it.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz_rules {

[[noreturn]] inline void broken(const char* rule, std::string_view detail) {
    std::fprintf(stderr, "%s: `%.*s`\n", rule, static_cast<int>(std::min<std::size_t>(detail.size(), 300)),
                 detail.data());
    std::abort();
}

// Whether `id` is `digits` lower-case hexadecimal digits.
inline bool lower_hex(std::string_view id, std::size_t digits) {
    return id.size() == digits &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace fuzz_rules
