// The windowed line-end search against a byte-by-byte one, over random texts of line feeds,
// carriage returns and other bytes, from every start position the parser may ask for.

#include "line_breaks.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace md_parser::detail {
namespace {

std::size_t plain_next(std::string_view s, std::size_t pos, bool cr) {
    while (pos < s.size() && s[pos] != '\n' && !(cr && s[pos] == '\r')) ++pos;
    return pos;
}

TEST(LineBreaks, MatchesAPlainSearch) {
    std::mt19937 rng(7);
    const char alphabet[] = {'a', ' ', '\n', '\r', '\t', '#'};
    for (int round = 0; round < 400; ++round) {
        std::string text(rng() % 300, 'a');
        const unsigned density = 2 + rng() % 60;
        for (char& c : text) c = rng() % density == 0 ? alphabet[2 + rng() % 2] : alphabet[rng() % 6];
        for (bool cr : {false, true}) {
            // Line by line, as the parser walks the text.
            LineBreaks walk(text, cr);
            for (std::size_t pos = 0; pos < text.size();) {
                const std::size_t end = walk.next(pos);
                ASSERT_EQ(end, plain_next(text, pos, cr)) << "round " << round << " pos " << pos;
                pos = end + 1;
            }
            // Jumping ahead by random steps.
            LineBreaks jumps(text, cr);
            for (std::size_t pos = 0; pos <= text.size(); pos += 1 + rng() % 90) {
                ASSERT_EQ(jumps.next(pos), plain_next(text, pos, cr)) << "round " << round << " pos " << pos;
            }
        }
    }
}

}  // namespace
}  // namespace md_parser::detail
