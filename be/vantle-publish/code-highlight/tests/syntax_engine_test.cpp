/*
 * Checks the highlighting engine by parsing small grammars, adding them to a syntax set, finding
 * one by token and comparing the exact HTML for short pieces of code. Grammars come in two
 * formats, Sublime syntax in YAML and TextMate in JSON, and those in one set can refer to each
 * other by scope name, as an embed or an injection does. Every grammar text is tuned to its table
 * of cases, so a changed rule usually changes the expected spans as well. Further tests cover
 * scope selectors on their own, the limits that stop slow patterns, and grammars that must be
 * refused.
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

// Has no file_extensions, so a lookup can find it by its name alone. The demo grammar embeds it by
// its scope, source.tiny.
constexpr const char* tiny_grammar = R"(name: Tiny
scope: source.tiny
contexts:
  main:
    - match: '\bword\b'
      scope: keyword.tiny
)";

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The error text is
// built only when the check fails, so a good result is never asked for its error. After a failure
// the empty string makes the caller's comparison fail too, next to the code that caused it.
std::string highlight(ch::SyntaxSet& set, std::string_view code, const ch::HighlightLimits& limits = {}) {
    auto id = set.find_by_token("demo");
    EXPECT_TRUE(id.has_value());
    auto out = set.highlight_html(*id, code, limits);
    EXPECT_TRUE(out.has_value()) << out.error().display_chain();
    return out.value_or("");
}

// Holds a set with both grammars, so embedding and lookup are tested against the same state.
class Engine : public testing::Test {
protected:
    void SetUp() override {
        for (const char* text : {tiny_grammar, demo_grammar}) {
            auto grammar = ch::parse_sublime_syntax(text);
            // A fatal failure here makes the framework skip the test body, so no test runs on a
            // half-filled set.
            ASSERT_TRUE(grammar.has_value()) << grammar.error().display_chain();
            set.add(std::move(*grammar));
        }
    }
    ch::SyntaxSet set;
};

// Each case isolates one or two operations. "let abc" scopes the two captures and leaves the blank
// between them plain. The "#" inside quotes is no comment, since the string context turns the
// prototype off, while the one after the closing quote is. "then" replaces the main context by one
// where digits have a scope.
TEST_F(Engine, ContextOperations) {
    // In the heredoc case \1 stands for the word captured by the push, so the end pattern acts as
    // ^END$: "END x" stays content and the bare END closes it, itself outside the content scope.
    // In the embed case the second fence ends the inner grammar, so the last "word" is plain, and
    // both fences carry the outer scope alone.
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
        {"```tiny word ``` word", R"(<span class="syn-source syn-demo">```tiny<span class="syn-source syn-tiny"> )"
                                  R"(<span class="syn-keyword syn-tiny">word</span> </span>``` word</span>)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(highlight(set, c.code), c.html) << c.code;
    }
}

TEST_F(Engine, LookupPrefersExtensionsThenNamesAndTheLatestSyntax) {
    // Tokens are compared without regard to case. "DEMO" and "TXT" hit file extensions, the latter
    // of a plain text syntax the set has without anyone adding it, and "tiny" hits a name. "text"
    // finds nothing, as it is neither an extension nor the full name "Plain Text".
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
    // Second claims the extension that Demo already has. From here on the token leads to the
    // syntax added last.
    set.add(std::move(*again));
    EXPECT_EQ(set.name(*set.find_by_token("demo")), "Second");
}

// A TextMate grammar with group references in scope names, a capture highlighted by its own
// patterns, a rule-local repository over the grammar's, and injections of either priority.
constexpr const char* textmate_grammar = R"json({
  "scopeName": "source.tm", "name": "Tm", "fileTypes": ["tm"],
  "patterns": [
    {"match": "<(\\w+)>", "name": "tag.$1.tm"},
    {"match": "(\\w+)=(\\w+)", "captures": {
      "0": {"name": "pair.tm"},
      "2": {"name": "value.tm", "patterns": [{"match": "\\d+", "name": "num.tm"}, {"begin": "q", "end": "Q", "name": "open.tm"}]}}},
    {"begin": "\\{", "end": "\\}", "name": "block.tm",
     "repository": {"item": {"match": "x", "name": "local.tm"}},
     "patterns": [{"include": "#item"}]},
    {"begin": "\\[(\\w+)", "end": "\\]", "name": "list.${1:/downcase}.tm", "contentName": "in.$1.tm"},
    {"include": "#item"}
  ],
  "repository": {"item": {"match": "x", "name": "global.tm"}},
  "injections": {
    "L:block.tm": {"patterns": [{"match": "xy", "name": "left.tm"}]},
    "R:source.tm - block.tm, source.none": {"patterns": [{"match": "x|z", "name": "right.tm"}]}
  }
})json";

// Both inner contexts hide scopes while they are on the stack. The first removes one, paren.clear,
// and then adds its own meta scope; the other removes all of them, source.clear included. Popping
// brings the hidden scopes back.
constexpr const char* clearing_grammar = R"(name: Clear
scope: source.clear
file_extensions: [clear]
contexts:
  main:
    - match: '\('
      push: paren
  paren:
    - meta_scope: paren.clear
    - match: '\['
      push: bare
    - match: '<'
      push: none
    - match: '\)'
      pop: true
  bare:
    - clear_scopes: 1
    - meta_scope: bare.clear
    - match: '\]'
      pop: true
  none:
    - clear_scopes: true
    - match: '>'
      pop: true
)";

// Puts one grammar of each format into the same set; the `lang` of a case chooses between them by
// file extension.
TEST(EngineGrammarFeatures, ReferencesCapturePatternsLocalRepositoriesInjectionsAndClearedScopes) {
    ch::SyntaxSet set;
    auto tm = ch::parse_textmate_json(textmate_grammar);
    ASSERT_TRUE(tm.has_value()) << tm.error().display_chain();
    set.add(std::move(*tm));
    auto clear = ch::parse_sublime_syntax(clearing_grammar);
    ASSERT_TRUE(clear.has_value()) << clear.error().display_chain();
    set.add(std::move(*clear));
    // In "[AB c]" the name lowers $1 to "ab" while contentName keeps "AB". In "{x}x" the block's
    // own repository wins inside, and outside the grammar's x rule wins over the "R:" injection
    // that matches there as well. In "{xy}" the "L:" rule starts at the same place as the x rule
    // and goes first. "{z}" stays plain inside because that injection's selector excludes
    // block.tm.
    struct Case {
        const char* lang;
        const char* code;
        const char* html;
    } cases[] = {
        {"tm", "<b>", R"(<span class="syn-source syn-tm"><span class="syn-tag syn-b syn-tm">&lt;b&gt;</span></span>)"},
        {"tm", "[AB c]",
         R"(<span class="syn-source syn-tm"><span class="syn-list syn-ab syn-tm">[AB)"
         R"(<span class="syn-in syn-AB syn-tm"> c</span>]</span></span>)"},
        {"tm", "k=a12",
         R"(<span class="syn-source syn-tm"><span class="syn-pair syn-tm">k=)"
         R"(<span class="syn-value syn-tm">a<span class="syn-num syn-tm">12</span></span></span></span>)"},
        // A context opened inside a capture ends with it.
        {"tm", "k=aqb c",
         R"(<span class="syn-source syn-tm"><span class="syn-pair syn-tm">k=)"
         R"(<span class="syn-value syn-tm">a<span class="syn-open syn-tm">qb</span></span></span> c</span>)"},
        {"tm", "{x}x",
         R"(<span class="syn-source syn-tm"><span class="syn-block syn-tm">{)"
         R"(<span class="syn-local syn-tm">x</span>}</span><span class="syn-global syn-tm">x</span></span>)"},
        {"tm", "{xy}",
         R"(<span class="syn-source syn-tm"><span class="syn-block syn-tm">{)"
         R"(<span class="syn-left syn-tm">xy</span>}</span></span>)"},
        {"tm", "z {z}",
         R"(<span class="syn-source syn-tm"><span class="syn-right syn-tm">z</span> )"
         R"(<span class="syn-block syn-tm">{z}</span></span>)"},
        {"clear", "(a[b]c)",
         R"(<span class="syn-source syn-clear"><span class="syn-paren syn-clear">(a</span>)"
         R"(<span class="syn-bare syn-clear">[b]</span><span class="syn-paren syn-clear">c)</span></span>)"},
        {"clear", "(<b>)",
         R"(<span class="syn-source syn-clear"><span class="syn-paren syn-clear">(</span></span>&lt;b&gt;)"
         R"(<span class="syn-source syn-clear"><span class="syn-paren syn-clear">)</span></span>)"},
    };
    // For "(<b>)" the hidden scopes mean that open spans are closed before "<" and opened again
    // after ">", so the text between stands outside any span.
    for (const Case& c : cases) {
        auto out = set.highlight_html(*set.find_by_token(c.lang), c.code);
        ASSERT_TRUE(out.has_value()) << c.code;
        EXPECT_EQ(*out, c.html) << c.code;
    }
}

// A grammar and three injection grammars: one for it with an "L:" selector outside strings, one
// with an "R:" selector inside strings, and one whose selector matches but names another grammar.
constexpr const char* injected_root = R"json({
  "scopeName": "source.rt", "name": "Rt", "fileTypes": ["rt"],
  "patterns": [
    {"match": "\\bkw\\b", "name": "keyword.rt"},
    {"begin": "\"", "end": "\"", "name": "string.rt", "patterns": [{"match": "x", "name": "escape.rt"}]}
  ]
})json";
// Its pattern also takes "kwx", which the root grammar's \bkw\b cannot match, so that word gets a
// span through the injection alone. "-string" excludes string.rt as well, since a selector name
// matches by leading dotted parts.
constexpr const char* injector_left = R"json({
  "scopeName": "inj.left", "injectTo": ["source.rt"], "injectionSelector": "L:source.rt -string",
  "patterns": [{"match": "\\bkw\\w*", "name": "left.inj"}]
})json";
// Names "source" and not "source.rt": a prefix of the scope name is enough to join that grammar.
constexpr const char* injector_right = R"json({
  "scopeName": "inj.right", "injectTo": ["source"], "injectionSelector": "R:string.rt",
  "patterns": [{"match": "\\bkw\\b|x", "name": "right.inj"}]
})json";
// The selector would match the stack of source.rt, yet injectTo names another grammar. The "y"
// that stays plain in the first case shows that both conditions have to hold.
constexpr const char* injector_elsewhere = R"json({
  "scopeName": "inj.elsewhere", "injectTo": ["source.other"], "injectionSelector": "L:source.rt",
  "patterns": [{"match": "kw|y", "name": "never.inj"}]
})json";

TEST(EngineGrammarFeatures, InjectionGrammarsJoinTheGrammarsTheyNameWhereTheirSelectorsMatch) {
    ch::SyntaxSet set;
    // All four grammars go into one set, but only the root has a file extension; the injectors
    // take effect through their injectTo lists and are never looked up by token.
    for (const char* text : {injected_root, injector_left, injector_right, injector_elsewhere}) {
        auto grammar = ch::parse_textmate_json(text);
        ASSERT_TRUE(grammar.has_value()) << grammar.error().display_chain();
        set.add(std::move(*grammar));
    }
    // Ties are what the cases turn on. Both the root's keyword rule and the left injection match
    // the first "kw" at the same position, and inside the string both the escape rule and the
    // right injection match "x". Without the order of priorities either result would be possible.
    struct Case {
        const char* code;
        const char* html;
    } cases[] = {
        // The "L:" injection wins a tie with the grammar's own rule, outside strings only.
        {"kw kwx y", R"(<span class="syn-source syn-rt"><span class="syn-left syn-inj">kw</span> )"
                     R"(<span class="syn-left syn-inj">kwx</span> y</span>)"},
        // Inside a string the "R:" injection adds rules but loses a tie with the string's own.
        {"\"kw x\"", R"(<span class="syn-source syn-rt"><span class="syn-string syn-rt">&quot;)"
                     R"(<span class="syn-right syn-inj">kw</span> <span class="syn-escape syn-rt">x</span>)"
                     R"(&quot;</span></span>)"},
    };
    const auto rt = set.find_by_token("rt");
    ASSERT_TRUE(rt.has_value());
    for (const Case& c : cases) {
        auto out = set.highlight_html(*rt, c.code);
        ASSERT_TRUE(out.has_value()) << c.code;
        EXPECT_EQ(*out, c.html) << c.code;
    }
}

// \G of a TextMate grammar matches only where the match that opened the context ended, or at the
// next line's start when that match took the line feed.
constexpr const char* anchored_grammar = R"json({
  "scopeName": "source.an", "name": "An", "fileTypes": ["an"],
  "patterns": [
    {"begin": "<", "end": ">", "name": "tag.an",
     "patterns": [{"begin": "\\G", "end": "(?=[\\s>])", "name": "name.an"}, {"match": "\\w+", "name": "attr.an"}]},
    {"begin": "^==\\n", "end": "^==", "name": "block.an",
     "patterns": [{"match": "\\G\\w+", "name": "first.an"}, {"match": "\\w+", "name": "word.an"}]}
  ]
})json";

TEST(EngineGrammarFeatures, TextMateAnchorMatchesWhereTheOpeningMatchEnded) {
    ch::SyntaxSet set;
    auto grammar = ch::parse_textmate_json(anchored_grammar);
    ASSERT_TRUE(grammar.has_value()) << grammar.error().display_chain();
    set.add(std::move(*grammar));
    // In "<a b c>" the anchor holds right behind "<", so "a" becomes the name, and "b" and "c"
    // fall to the attribute rule even though the anchored rule is listed first. In the block case
    // the opening match includes the line feed, so the anchor moves to the start of the next line:
    // "ab" is first, "cd" is an ordinary word.
    struct Case {
        const char* code;
        const char* html;
    } cases[] = {
        {"<a b c>", R"(<span class="syn-source syn-an"><span class="syn-tag syn-an">&lt;)"
                    R"(<span class="syn-name syn-an">a</span> <span class="syn-attr syn-an">b</span> )"
                    R"(<span class="syn-attr syn-an">c</span>&gt;</span></span>)"},
        {"==\nab cd\n==", R"(<span class="syn-source syn-an"><span class="syn-block syn-an">==)"
                          "\n"
                          R"(<span class="syn-first syn-an">ab</span> <span class="syn-word syn-an">cd</span>)"
                          "\n==</span></span>"},
    };
    for (const Case& c : cases) {
        auto out = set.highlight_html(*set.find_by_token("an"), c.code);
        ASSERT_TRUE(out.has_value()) << c.code;
        EXPECT_EQ(*out, c.html) << c.code;
    }
}

// Tests selectors without any grammar. Scopes are listed from the outermost to the innermost, the
// order in which a path of names has to find them.
TEST(ScopeSelectors, PathsNegationsGroupsAndPriorities) {
    // Names match by whole dotted parts, so "source" covers source.js but "source.j" does not. A
    // path may skip scopes in between, as meta.x shows, but may not run backwards. In the last two
    // rows each name needs a scope of its own: a, b, a, b holds the path a a b, while in a, b, b,
    // a no b follows the second a.
    struct Case {
        const char* selector;
        std::vector<std::string_view> scopes;
        bool matches;
    } cases[] = {
        {"source.js", {"source.js"}, true},
        {"source", {"source.js", "string.quoted"}, true},
        {"source.j", {"source.js"}, false},
        {"source string", {"source.js", "meta.x", "string.quoted"}, true},
        {"string source", {"source.js", "string.quoted"}, false},
        {"source -comment", {"source.js", "comment.line"}, false},
        {"source -comment", {"source.js", "string"}, true},
        {"text.html - (comment.block, meta.embedded)", {"text.html.basic", "meta.embedded.block"}, false},
        {"text.html - (comment.block, meta.embedded)", {"text.html.basic", "meta.tag"}, true},
        {"(meta.a | meta.b) meta.c", {"meta.b.x", "meta.c"}, true},
        // Operands of a group are checked apart; only names side by side form an ordered path.
        {"(meta.a | meta.b) meta.c", {"meta.c", "meta.b"}, true},
        {"(meta.a | meta.b) meta.c", {"meta.c"}, false},
        {"meta.a meta.a meta.b", {"meta.a", "meta.b", "meta.a", "meta.b"}, true},
        {"meta.a meta.a meta.b", {"meta.a", "meta.b", "meta.b", "meta.a"}, false},
    };
    for (const Case& c : cases) {
        auto list = ch::ScopeSelector::parse_list(c.selector);
        // A comma inside parentheses belongs to the group and must not split the list, so
        // "text.html - (comment.block, meta.embedded)" still parses as one selector.
        ASSERT_EQ(list.size(), 1u) << c.selector;
        EXPECT_EQ(list[0].matches(c.scopes), c.matches) << c.selector;
        // Pushed one scope at a time, the state answers as the whole stack does at every depth.
        std::vector<std::uint32_t> state(list[0].state_size());
        // Depth starts at 1, so the scope just pushed is at depth - 1 and the comparison stack
        // holds the first `depth` scopes. For "meta.a meta.a meta.b" on a, b, a, b both forms must
        // say no at depths 1 to 3 and yes at 4.
        for (std::size_t depth = 1; depth <= c.scopes.size(); ++depth) {
            list[0].advance(state, c.scopes[depth - 1]);
            const std::vector<std::string_view> stack(c.scopes.begin(), c.scopes.begin() + depth);
            EXPECT_EQ(list[0].matches(std::span<const std::uint32_t>(state)), list[0].matches(stack))
                << c.selector << " at depth " << depth;
        }
    }
    // At the top level commas do split, and each part has its own priority, with Normal for a part
    // that has no prefix.
    auto two = ch::ScopeSelector::parse_list("L:source.a, R:source.b, source.c");
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[0].priority(), ch::ScopeSelector::Priority::Left);
    EXPECT_EQ(two[1].priority(), ch::ScopeSelector::Priority::Right);
    EXPECT_EQ(two[2].priority(), ch::ScopeSelector::Priority::Normal);
    // The prefix sets the priority only and takes no part in matching, so "R:source.b" matches a
    // plain source.b.
    EXPECT_TRUE(two[1].matches({"source.b"}));
    EXPECT_FALSE(two[1].matches({"source.a"}));
}

// A run of n letters can be split into ones and twos in a number of ways that grows like the
// Fibonacci numbers, 8 for 5 letters. With 3000 letters and no digit directly after them, trying
// all of them would never end, so the engine's default limits have to step in.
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
    // The digit late in the line keeps the search from being skipped as hopeless.
    auto out = set.highlight_html(*set.find_by_token("slow"), code + "!1\n");
    // The call has to return an error as a whole; it may not hand back HTML for the part it
    // managed.
    EXPECT_FALSE(out.has_value());
}

// Here no single line is out of reach, unlike the runaway pattern. What has to stop the work is
// the time summed over the whole call.
TEST(EngineSafety, ManySlowLinesStopAtTheBoundOfTheCall) {
    ch::SyntaxSet set;
    auto grammar = ch::parse_sublime_syntax(R"(name: Slowish
scope: source.slowish
file_extensions: [slowish]
contexts:
  main:
    - match: 'a*a*a*b'
      scope: x.slowish
)");
    ASSERT_TRUE(grammar.has_value());
    set.add(std::move(*grammar));
    std::string code;
    for (int i = 0; i < 400; ++i) {
        // The three a* groups can share 60 letters in 62 * 61 / 2 = 1891 ways, and none of them
        // reaches a "b" because of the "!". The "b" behind it still gives each line a match, so no
        // line can be dismissed for lacking the letter.
        code += std::string(60, 'a') + "!b\n";
    }
    ch::HighlightLimits limits;
    // One millisecond has to cover all 400 lines, about 25 KB of text.
    limits.time_per_call = std::chrono::milliseconds(1);
    auto out = set.highlight_html(*set.find_by_token("slowish"), code, limits);
    ASSERT_FALSE(out.has_value());
    // Looks for the phrase anywhere in the chain, since outer errors may wrap the one about time.
    // It also tells this bound apart from other ways to fail.
    EXPECT_NE(out.error().display_chain().find("took too long"), std::string::npos);
}

TEST(EngineSafety, BadGrammarsAreRefusedWithAReason) {
    // The texts have, in turn, no scope, no main context, and a push with an empty list of
    // targets. An empty main context is accepted, as the lookup test shows, so it is the missing
    // one that counts.
    for (const char* text :
         {"name: x\n", "scope: s\ncontexts: {}\n", "scope: s\ncontexts:\n  main:\n    - match: a\n      push: []\n"}) {
        EXPECT_FALSE(ch::parse_sublime_syntax(text).has_value()) << text;
    }
    // The TextMate counterpart: patterns alone are not enough without a scopeName, by which other
    // grammars and the set refer to it.
    EXPECT_FALSE(ch::parse_textmate_json("{\"patterns\": []}").has_value());
}

}  // namespace
