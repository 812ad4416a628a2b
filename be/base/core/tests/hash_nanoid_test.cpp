/*
 * Checks the length, the alphabet and the spread of random ids, by default and with a caller's own
 * settings. The ids differ on each run, so the tests look at their properties and not at fixed
 * values.
 */
#include "base/hash/nanoid.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace base::hash;

TEST(HashNanoid, DefaultSizeAndAlphabet) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = nanoid();
        EXPECT_EQ(id.size(), 21u);
        EXPECT_EQ(id.find_first_not_of(nanoid_default_alphabet), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(HashNanoid, CustomSizeAndAlphabet) {
    const std::string_view alphabet = "abc";  // not a power of two: values 3 are discarded
    std::set<char> used;
    for (int i = 0; i < 50; ++i) {
        const std::string id = nanoid(40, alphabet);
        ASSERT_EQ(id.size(), 40u);
        for (char c : id) {
            EXPECT_NE(alphabet.find(c), std::string_view::npos);
            used.insert(c);
        }
    }
    // With 2,000 characters drawn from three letters, a letter left out means it cannot be drawn
    // at all.
    EXPECT_EQ(used.size(), 3u);
    EXPECT_EQ(nanoid(1, "z"), "z");
    EXPECT_EQ(nanoid(0), "");
    // An empty alphabet gives an empty id, whatever size is asked for.
    EXPECT_EQ(nanoid(5, ""), "");
}
