/*
 * Feeds literal strings to the attribute-group functions and pins what they accept, where their
 * positions point and how much input they leave over. The tests move outwards: bare item lists,
 * then lists in braces, then a braced group followed by text between "#" marks, and last the flat
 * token list of a group. Item-list cases go through one helper that flattens a parse result to
 * strings; position tests read the result directly. No state is shared, so the tests can run in
 * any order.
 */
#include "md_ext_attr/extend_attr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace md_ext_attr::extend_attr {
namespace {

// "key" or "key=value" per item; nothing when the text is not a whole item list.
std::optional<std::vector<std::string>> whole_inner(std::string_view text) {
    auto parsed = parse_extend_attrs_inner(Located{text, 0, 1});
    // A failed parse and a parse that stops early both end up as nothing, so a rejected case does
    // not tell which of the two happened.
    if (!parsed || !parsed->rest.text.empty()) return std::nullopt;
    std::vector<std::string> out;
    for (const Item& item : parsed->value) {
        std::string s(item.key.text);
        // A value that is present but empty still prints its "=", which keeps it apart from an
        // item without a value.
        if (item.value) s += "=" + std::string(item.value->text);
        out.push_back(s);
    }
    return out;
}

using Items = std::vector<std::string>;

TEST(AttrGroupInner, AcceptedItemLists) {
    struct Case {
        std::string_view text;
        Items items;
    };
    // Quotes around a value are dropped but backslashes inside it stay as written. A bare "#" is
    // an item, and a space after "k=" ends that item, so "k= x" gives two.
    const Case cases[] = {
        {".a, .b  #c k=v k2=\"x y\"", {".a", ".b", "#c", "k=v", "k2=x y"}},
        {"", {}},
        {"  #idea .wide w=80  ", {"#idea", ".wide", "w=80"}},
        {"k='say \"hi\\''", {"k=say \"hi\\'"}},
        {"#", {"#"}},
        {"#标签 #тег", {"#标签", "#тег"}},
        {"k= x", {"k=", "x"}},
        {"a=b.c-d_e#f", {"a=b.c-d_e#f"}},
        {"v=\"a\\\\b\"", {"v=a\\\\b"}},
        {"x", {"x"}},
    };
    for (const auto& c : cases) {
        auto got = whole_inner(c.text);
        // Stops the test here on a failure, because the next line dereferences the result.
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, c.items) << c.text;
    }
}

TEST(AttrGroupInner, RejectedItemLists) {
    // An empty quoted value is refused although a bare "k=" passes. A raw line end between items
    // is refused too, while one inside quotes is accepted.
    for (std::string_view text : {"w=80%", "a/b", "a,", "k=\"\"", "k=\"a\\nb\"", "k=\"open", ".1a", "a\nb", "1a"}) {
        EXPECT_FALSE(whole_inner(text)) << text;
    }
}

TEST(AttrGroupInner, OffsetsAreRelativeToTheParsedString) {
    // The base offset is added to positions in the text: k is at index 2, so 10 + 2 = 12. The
    // value's v is at index 5, past the opening quote, so 15.
    auto parsed = parse_extend_attrs_inner(Located{"x k=\"v\"", 10, 3});
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->value.size(), 2u);
    EXPECT_EQ(parsed->value[1].key.offset, 12u);
    EXPECT_EQ(parsed->value[1].value->offset, 15u);
    EXPECT_EQ(parsed->value[1].value->line, 3u);
}

TEST(AttrGroupInner, LinesCountTheLineEndsOfQuotedValues) {
    auto parsed = parse_extend_attrs_inner(Located{"a=\"x\ny\" b='\n' c", 0, 4});
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->value.size(), 3u);
    EXPECT_EQ(parsed->value[0].key.line, 4u);
    EXPECT_EQ(parsed->value[0].value->line, 4u);
    EXPECT_EQ(parsed->value[1].key.line, 5u);
    EXPECT_EQ(parsed->value[1].value->line, 5u);
    EXPECT_EQ(parsed->value[2].key.line, 6u);
    EXPECT_EQ(parsed->rest.line, 6u);
}

TEST(AttrGroupFromStr, BracesAndRest) {
    auto empty = parse_extend_attrs_from_str("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->value.empty());
    auto with_rest = parse_extend_attrs_from_str("{.a} tail");
    ASSERT_TRUE(with_rest);
    // Text after the closing brace is handed back untouched, its leading space included.
    EXPECT_EQ(with_rest->rest.text, " tail");
    EXPECT_FALSE(parse_extend_attrs_from_str("x{.a}"));
    EXPECT_FALSE(parse_extend_attrs_from_str("{.a"));
    auto bad = parse_extend_attrs_from_str("{w=80%}");
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().trail.empty());
}

TEST(InlineSection, FindsTheFirstSection) {
    struct Case {
        std::string_view text;
        bool found;
        std::size_t start, end;
        std::string_view inner;
    };
    // The end is exclusive and takes in the closing "#": in "a{.b}#c#d" the section covers bytes 1
    // to 8. A group that does not parse is passed over, so the search in "{%}#x# then {.b}#y#"
    // goes on to byte 12.
    const Case cases[] = {
        {"{.a}#x#", true, 0, 7, "x"},
        {"{.a} #x#", false, 0, 0, ""},
        {"a{.b}#c#d", true, 1, 8, "c"},
        {"{}#plain text#", true, 0, 14, "plain text"},
        {"{.a}#x\ny#", false, 0, 0, ""},
        {"{.a}#x{y#", false, 0, 0, ""},
        {"{%}#x# then {.b}#y#", true, 12, 19, "y"},
        {"{.a}##", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        auto found = find_inline_section(Located{c.text, 0, 1});
        ASSERT_EQ(found.has_value(), c.found) << c.text;
        // Without a section there is no value to read, so the positions in such rows are mere
        // fillers.
        if (!c.found) continue;
        EXPECT_EQ(found->start, c.start) << c.text;
        EXPECT_EQ(found->end, c.end) << c.text;
        EXPECT_EQ(found->token.inner.text, c.inner) << c.text;
    }
    auto none = find_inline_section(Located{"no section", 0, 1});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().trail.back().what, "next inline section");
}

TEST(InlineSection, EmptyBracesCarryNoItems) {
    auto found = find_inline_section(Located{"{}#x#", 0, 1});
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->token.items.empty());
}

TEST(AttrTokens, TokensOfAWholeGroup) {
    using K = AttrTokenKind;
    auto tokens = tokenize_extend_attrs_braces("{k=\"v\"}");
    ASSERT_TRUE(tokens);
    // Token ranges are half-open, and the value token 3 to 6 includes both quotes, unlike the
    // value text of a parsed item.
    EXPECT_EQ(*tokens, (std::vector<AttrToken>{
                           {K::Brace, 0, 1}, {K::Key, 1, 2}, {K::Equals, 2, 3}, {K::Value, 3, 6}, {K::Brace, 6, 7}}));

    tokens = tokenize_extend_attrs_braces("{#t .c k= x}");
    ASSERT_TRUE(tokens);
    // White space gets no token, and "k=" followed by a space yields a key and an equals sign
    // without a value token.
    EXPECT_EQ(*tokens, (std::vector<AttrToken>{{K::Brace, 0, 1},
                                               {K::Tag, 1, 3},
                                               {K::Class, 4, 6},
                                               {K::Key, 7, 8},
                                               {K::Equals, 8, 9},
                                               {K::Key, 10, 11},
                                               {K::Brace, 11, 12}}));
    // The group must fill the whole string: even one trailing space fails here, whereas
    // parse_extend_attrs_from_str returns it as the rest.
    for (std::string_view bad : {"", "{", "x}", "{w=80%}", "{.a} "})
        EXPECT_FALSE(tokenize_extend_attrs_braces(bad)) << bad;
}

}  // namespace
}  // namespace md_ext_attr::extend_attr
