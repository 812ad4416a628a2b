#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "emoji_table.hpp"

namespace vantle_markdown::emoji {
namespace {

// Whether the sorted table holds the name, told by bisection.
bool in_table(std::string_view name) {
    return std::binary_search(shortcodes.begin(), shortcodes.end(), Shortcode{name, {}},
                              [](const Shortcode& a, const Shortcode& b) { return a.name < b.name; });
}

TEST(EmojiLookup, EveryNameGivesItsEmoji) {
    ASSERT_TRUE(std::is_sorted(shortcodes.begin(), shortcodes.end(),
                               [](const Shortcode& a, const Shortcode& b) { return a.name < b.name; }));
    for (const Shortcode& code : shortcodes) {
        const auto found = lookup(code.name);
        ASSERT_TRUE(found) << code.name;
        EXPECT_EQ(*found, code.emoji) << code.name;
    }
    EXPECT_EQ(lookup("rocket"), "\U0001F680");
}

TEST(EmojiLookup, OtherNamesGiveNothing) {
    EXPECT_FALSE(lookup(""));
    EXPECT_FALSE(lookup("Rocket"));
    EXPECT_FALSE(lookup("rocket "));
    // Each name shortened, lengthened and with its first byte changed: found exactly when the
    // table holds the result.
    for (const Shortcode& code : shortcodes) {
        std::string name(code.name);
        for (const std::string& other :
             {name.substr(0, name.size() - 1), name + "x", name + "_", "x" + name.substr(1)}) {
            EXPECT_EQ(lookup(other).has_value(), in_table(other)) << other;
        }
    }
}

}  // namespace
}  // namespace vantle_markdown::emoji
