#pragma once
// Notes nested far deeper than a walk that follows the tree by recursion may go: quotes, list
// items, emphasis and an indented list, and a footnote whose definition comes after its reference.

#include <string>
#include <string_view>
#include <vector>

namespace md_parser::testing {

inline std::vector<std::string> deeply_nested_notes() {
    const auto repeat = [](std::string_view s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    std::string indented;
    for (std::size_t i = 0; i < 300; ++i) indented += std::string(2 * i, ' ') + "- a\n";
    return {
        repeat(">", 100'000) + " a\n",
        repeat("- ", 100'000) + "a\n",
        repeat("*", 100'000) + "a" + repeat("*", 100'000) + "\n",
        indented,
        "x[^0]\n\n[^0]: " + repeat(">", 200) + " a\n",
    };
}

}  // namespace md_parser::testing
