/*
 * Checks how attribute blocks are collected into a vocabulary, how a half-typed token is
 * classified, and how completion candidates are filtered and ordered.
 */
#include <gtest/gtest.h>

#include "vantle_publish_core/attrs_lex.hpp"

namespace vantle_publish_core::attrs_lex {
namespace {

using L = std::vector<std::string>;

TEST(AttrsLex, Vocabulary) {
    auto lex = extract_post_attrs_lex("{#tag .cls bare k=v}\nPara\n\n{.cls .Zed k= x=\"1\"}\nMore\n");
    EXPECT_EQ(lex.tags, L{"tag"});
    // Repeated names appear once, in byte order, so the capital Z sorts first. The extra
    // parentheses keep the comma from splitting the macro arguments.
    EXPECT_EQ(lex.classes, (L{"Zed", "cls"}));
    EXPECT_EQ(lex.keys, (L{"bare", "k", "x"}));
    // The empty k= in the second block adds no value.
    EXPECT_EQ(lex.values, (std::map<std::string, L>{{"k", {"v"}}, {"x", {"1"}}}));
    EXPECT_EQ(extract_post_attrs_lex("plain text\n"), PostAttrsLex{});
}

TEST(AttrsLex, TokenKinds) {
    // An equals sign with no name before it does not make a value: "=x" stays a key.
    struct Case {
        std::string_view token;
        AttrsCompletionKind kind;
    } cases[] = {{".", Class{""}}, {" #ab ", Tag{"ab"}}, {"k=", Value{"k", ""}}, {"k = a b", Value{"k", " a b"}},
                 {"   ", Key{""}}, {"=x", Key{"=x"}},    {"key", Key{"key"}}};
    for (const auto& c : cases) EXPECT_EQ(classify_attrs_token(c.token), c.kind) << c.token;
}

// A prefix match outranks a higher count, so xfoo with 9 comes last. Case is ignored, and equal
// counts fall back to name order.
TEST(AttrsLex, Ranking) {
    EXPECT_EQ(rank_attr_candidates_tags({{"foo", 1}, {"Foobar", 5}, {"xfoo", 9}}, "fo", 64),
              (L{"#Foobar", "#foo", "#xfoo"}));
    EXPECT_EQ(rank_attr_candidates_values({{"#a1b2c3", 1}, {"red", 1}}, "a1", 64), L{"#a1b2c3"});
    EXPECT_EQ(rank_attr_candidates_classes({{"b", 1}, {"a", 1}, {"ab", 2}}, "", 64), (L{".ab", ".a", ".b"}));
    EXPECT_EQ(rank_attr_candidates_keys({{"a", 1}}, "", 0), L{});
    EXPECT_EQ(rank_attr_candidates_keys({{"width", 1}, {"w", 3}}, "W", 1), L{"w"});
}

}  // namespace
}  // namespace vantle_publish_core::attrs_lex
