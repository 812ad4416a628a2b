/*
 * Checks that generated UUIDs are lower-case, carry version digit 4 and a variant digit of 8, 9, a
 * or b, and do not repeat.
 */
#include "base/hash/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

TEST(HashUuid, VersionFourLowerCaseAndDistinct) {
    static const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        const std::string id = base::hash::uuid_v4();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 500u);
}
