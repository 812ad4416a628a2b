/*
 * Checks how the raw pairs of a group are normalized into tags, classes and attributes, and how
 * WordList stores words. The table feeds each list of pairs to normalize_ext_pairs and compares
 * the three results; the shorthand keys end up together in a single style attribute.
 */
#include "md_ast/ext_attrs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string_view>
#include <vector>

namespace md_ast::ext_attrs {
namespace {

using Attrs = std::map<std::string, std::string>;

TEST(NormalizeExtPairs, Table) {
    struct Case {
        std::vector<ExtPair> pairs;
        WordList tags, classes;
        Attrs attrs;
    };
    // Style properties come out sorted by name, not in the order written: w then h gives height
    // before width. A later pair overrides an earlier one, so w=80 followed by wh=100 leaves both
    // sizes at 100. A written style survives only when no shorthand produces one, and a written
    // class only when there is no dotted class.
    const Case cases[] = {
        {{{"w", "80"}, {"h", "60"}}, {}, {}, {{"style", "height:60; width:80;"}}},
        {{{"w", "80"}, {"wh", "100"}}, {}, {}, {{"style", "height:100; width:100;"}}},
        {{{".a", {}}, {"class", "x"}}, {}, {"a"}, {}},
        {{{"class", "x"}}, {}, {}, {{"class", "x"}}},
        {{{"style", "a"}, {"w", "1"}}, {}, {}, {{"style", "width:1;"}}},
        {{{"style", "a"}}, {}, {}, {{"style", "a"}}},
        {{{"font", "Times New Roman"}}, {}, {}, {{"style", "font-family:&quot;Times New Roman&quot;;"}}},
        {{{"font", "Serif"}}, {}, {}, {{"style", "font-family:Serif;"}}},
        {{{"tc", {}}, {"text-center", {}}}, {}, {}, {{"style", "text-align:center;"}}},
        {{{"hidden", {}}}, {}, {}, {}},
        {{{"#", {}}}, {""}, {}, {}},
        {{{"new-tab", {}}}, {}, {}, {{"target", "_blank"}}},
        {{{"#t", {}}, {"data-tags", "x"}, {"k", "v"}}, {"t"}, {}, {{"k", "v"}}},
        {{{"ul", {}}, {"px", "2px"}, {"py", "1px"}},
         {},
         {},
         {{"style",
           "padding-bottom:1px; padding-left:2px; padding-right:2px; padding-top:1px; text-decoration:underline; "
           "text-underline-offset:4px;"}}},
        {{{"size", "3"}, {"pa", "1"}, {"color", "red"}, {"corner", "4px"}, {"bgcolor", "blue"}, {"block", {}}},
         {},
         {},
         {{"style",
           "background-color:blue; border-radius:4px; color:red; display:block; height:3; padding:1; width:3;"}}},
        {{{"tl", {}}, {"inline", {}}, {"new-window", {}}, {"tr", {}}},
         {},
         {},
         {{"style", "display:inline; text-align:right;"}, {"target", "_blank"}}},
        {{{".x", "ignored"}, {"#y", "ignored"}, {"k", "1"}, {"k", "2"}}, {"y"}, {"x"}, {{"k", "2"}}},
    };
    for (const auto& c : cases) {
        // The offsets 3 and 9 are arbitrary; they only have to come back as both ranges.
        ExtAttrs e = normalize_ext_pairs(c.pairs, 3, 9);
        EXPECT_EQ(e.tags, c.tags);
        EXPECT_EQ(e.classes, c.classes);
        EXPECT_EQ(e.attrs, c.attrs) << (c.pairs.empty() ? "" : c.pairs[0].first);
        EXPECT_EQ(e.group_range, (ByteRange{3, 9}));
        EXPECT_EQ(e.consumed_range, (ByteRange{3, 9}));
    }
}

// Empty words (a bare "#") are words of their own, wherever they stand.
TEST(WordList, KeepsEmptyWords) {
    WordList words{"", "a"};
    words.append(WordList{""});
    words.append(WordList{});
    words.push_back("bc");
    EXPECT_EQ(words.size(), 4u);
    // Words are joined by single spaces, so the empty first word shows as a leading space and the
    // empty third one as a double space.
    EXPECT_EQ(words.text(), " a  bc");
    EXPECT_EQ(std::vector<std::string_view>(words.begin(), words.end()),
              (std::vector<std::string_view>{"", "a", "", "bc"}));
    EXPECT_EQ(words.front(), "");
    EXPECT_EQ(WordList{""}, WordList{""});
    // A list holding one empty word differs from a list with no words, so equality cannot rest on
    // the joined text alone.
    EXPECT_NE(WordList{""}, WordList{});
    words.clear();
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(words.begin(), words.end());
}

}  // namespace
}  // namespace md_ast::ext_attrs
