/*
 * Runs small grammars through the highlighter and compares the whole HTML output, so a change in
 * span nesting or scope classes shows up as a failed comparison. The fixture parses two grammars
 * into one set before each of its tests; those tests then look a syntax up by token and highlight
 * with it. The remaining tests do without the fixture and check that a costly pattern and
 * malformed grammars come back as errors.
 */
#include <gtest/gtest.h>

#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"
#include "vantle_publish_core/render/code_highlight/syntax_set.hpp"

namespace {

namespace ch = vantle_publish_core::render::code_highlight;

// A grammar that uses the context operations: variables, prototype, captures, push with meta
// scopes, set, pop, a back-reference to the pushing match, and an embed with its escape.
constexpr const char* demo_grammar = R"(%YAML 1.2
---
name: Demo
scope: source.demo
file_extensions: [demo]
variables:
  ident: '[a-z]+'
contexts:
  prototype:
    - match: '#.*$'
      scope: comment.demo
  main:
    - match: '\b(let)\s+({{ident}})'
      captures:
        1: keyword.demo
        2: entity.name.demo
    - match: '"'
      push: string
    - match: '<<(\w+)'
      push: heredoc
    - match: '\bthen\b'
      scope: keyword.then.demo
      set: after
    - match: '```tiny'
      embed: scope:source.tiny
      escape: '```'
  string:
    - meta_scope: string.demo
    - meta_include_prototype: false
    - match: '"'
      pop: true
  heredoc:
    - meta_content_scope: string.heredoc.demo
    - match: '^\1$'
      pop: true
  after:
    - match: '\d+'
      scope: constant.numeric.demo
)";

// Names no file extension, so the lookup test can find it only by its name; the demo grammar
// reaches it by scope through its embed rule.
constexpr const char* tiny_grammar = R"(name: Tiny
scope: source.tiny
contexts:
  main:
    - match: '\bword\b'
      scope: keyword.tiny
)";

std::string highlight(ch::SyntaxSet& set, std::string_view code, const ch::HighlightLimits& limits = {}) {
    auto id = set.find_by_token("demo");
    EXPECT_TRUE(id.has_value());
    auto out = set.highlight_html(*id, code, limits);
    // The streamed message is evaluated only when the expectation fails, so error() is read only
    // from a result that holds one.
    EXPECT_TRUE(out.has_value()) << out.error().display_chain();
    return out.value_or("");
}

class Engine : public testing::Test {
protected:
    void SetUp() override {
        // Tiny goes in first, so the scope that demo embeds is already in the set when demo is
        // added. A failed ASSERT here keeps the test body from running on a half-filled set.
        for (const char* text : {tiny_grammar, demo_grammar}) {
            auto grammar = ch::parse_sublime_syntax(text);
            ASSERT_TRUE(grammar.has_value()) << grammar.error().display_chain();
            set.add(std::move(*grammar));
        }
    }
    ch::SyntaxSet set;
};

TEST_F(Engine, ContextOperations) {
    // In the string case the first # stays string text because that context leaves the prototype
    // out, while the # after the closing quote starts a comment. In the heredoc case "END x" does
    // not end the block, since the back-reference pattern becomes ^END$ and needs the whole line.
    // The content scope leaves out both markers, so its span opens after <<END and closes before
    // END. In the last case the second word is plain because the escape has already left the
    // embedded grammar.
    struct Case {
        const char* code;
        const char* html;
    } cases[] = {
        {"let abc", R"(<span class="syn-source syn-demo"><span class="syn-keyword syn-demo">let</span> )"
                    R"(<span class="syn-entity syn-name syn-demo">abc</span></span>)"},
        {"x \"a # b\" # c",
         R"(<span class="syn-source syn-demo">x <span class="syn-string syn-demo">&quot;a # b&quot;</span> )"
         R"(<span class="syn-comment syn-demo"># c</span></span>)"},
        {"<<END\nEND x\nEND\ny",
         R"(<span class="syn-source syn-demo">&lt;&lt;END<span class="syn-string syn-heredoc syn-demo">)"
         "\nEND x\n</span>END\ny</span>"},
        {"then 12", R"(<span class="syn-source syn-demo"><span class="syn-keyword syn-then syn-demo">then</span> )"
                    R"(<span class="syn-constant syn-numeric syn-demo">12</span></span>)"},
        {"```tiny word ``` word",
         R"(<span class="syn-source syn-demo">```tiny<span class="syn-source syn-tiny"> )"
         R"(<span class="syn-keyword syn-tiny">word</span> </span>``` word</span>)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(highlight(set, c.code), c.html) << c.code;
    }
}

TEST_F(Engine, LookupPrefersExtensionsThenNamesAndTheLatestSyntax) {
    // Tokens match whatever their case, and "TXT" finds a plain text syntax that the fixture never
    // added. A part of a name such as "text" finds nothing.
    EXPECT_EQ(set.name(*set.find_by_token("DEMO")), "Demo");
    EXPECT_EQ(set.name(*set.find_by_token("tiny")), "Tiny");
    EXPECT_EQ(set.name(*set.find_by_token("TXT")), "Plain Text");
    EXPECT_EQ(set.find_by_token("text"), std::nullopt);
    auto again = ch::parse_sublime_syntax(R"(name: Second
scope: source.second
file_extensions: [demo]
contexts:
  main: []
)");
    ASSERT_TRUE(again.has_value());
    // Both grammars now claim the extension demo, and the one added last has to win.
    set.add(std::move(*again));
    EXPECT_EQ(set.name(*set.find_by_token("demo")), "Second");
}

// The group can split a run of letters into ones and twos in a number of ways that grows
// exponentially: 5 letters already give 8 splits. No digit follows the 3000 letters, so a
// backtracking matcher would try them all before giving up.
TEST(EngineSafety, RunawayPatternIsAnErrorNotAHang) {
    ch::SyntaxSet set;
    auto grammar = ch::parse_sublime_syntax(R"(name: Slow
scope: source.slow
file_extensions: [slow]
contexts:
  main:
    - match: '(\w|\w\w)*\d'
      scope: x.slow
)");
    ASSERT_TRUE(grammar.has_value());
    set.add(std::move(*grammar));
    const std::string code(3000, 'a');
    auto out = set.highlight_html(*set.find_by_token("slow"), code + "!\n");
    EXPECT_FALSE(out.has_value());
}

TEST(EngineSafety, BadGrammarsAreRefusedWithAReason) {
    // In order: neither scope nor contexts, a contexts map without main, and a push that names no
    // context.
    for (const char* text : {"name: x\n", "scope: s\ncontexts: {}\n", "scope: s\ncontexts:\n  main:\n    - match: a\n      push: []\n"}) {
        EXPECT_FALSE(ch::parse_sublime_syntax(text).has_value()) << text;
    }
    EXPECT_FALSE(ch::parse_textmate_json("{\"patterns\": []}").has_value());
}

}  // namespace
