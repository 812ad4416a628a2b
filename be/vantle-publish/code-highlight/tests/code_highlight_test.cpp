/*
 * Checks the highlighter from the outside: code and a language token go in, HTML text with nested
 * class spans comes out. Token checks go through classes_at, which replays that markup as a stack
 * of open spans and reports the classes around the first place where a token occurs. The fixture's
 * html() records a failure when the engine gives no result, so checks that expect none call the
 * engine directly. Document tests parse a fragment, let the engine rewrite it in place and compare
 * the serialised markup. The last test builds its own engine and adds syntaxes while several
 * threads highlight.
 */
#include "vantle_publish_core/render/code_highlight/code_highlight.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "base/html/parse.hpp"
#include "base/html/serialize.hpp"
#include "base/json/reader.hpp"
#include "render/code_highlight/lang_map.hpp"
#include "support/wait_for.hpp"
#include "vantle_markdown/dom.hpp"

namespace {

namespace ch = vantle_publish_core::render::code_highlight;
using ch::CodeHighlightEngine;

// The classes of all spans around the first place where `token` starts in the markup's text.
std::string classes_at(const std::string& html, std::string_view token) {
    // Holds one class attribute per open span, outermost first. The spans must be balanced,
    // because each closing tag pops the entry that its opening tag pushed.
    std::vector<std::string> stack;
    std::string text;
    std::vector<std::string> at;  // stack as text, one entry per byte of text
    for (std::size_t i = 0; i < html.size();) {
        if (html.compare(i, 13, "<span class=\"") == 0) {
            // The class must be the span's only attribute, since the tag is taken to end at the
            // first quote followed by an angle bracket. The 13 skipped characters are the literal
            // prefix matched above.
            const std::size_t end = html.find("\">", i);
            stack.push_back(html.substr(i + 13, end - i - 13));
            i = end + 2;
        } else if (html.compare(i, 7, "</span>") == 0) {
            stack.pop_back();
            i += 7;
        } else {
            std::string joined;
            // Each entry gets a trailing space, so callers can look for "syn-string " and not be
            // satisfied by a longer class that merely begins with that name.
            for (const auto& s : stack) {
                joined += s + " ";
            }
            char c = html[i];
            std::size_t len = 1;
            // An entity becomes one byte, which keeps text and at the same length. It is decoded
            // once only: source code holding &amp; arrives as &amp;amp;, the first five characters
            // give '&', and the rest stays as the text "amp;", which a case below looks up.
            for (auto [entity, ch] :
                 {std::pair{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}}) {
                if (html.compare(i, std::strlen(entity), entity) == 0) {
                    c = ch;
                    len = std::strlen(entity);
                }
            }
            text += c;
            at.push_back(joined);
            i += len;
        }
    }
    // Only the first occurrence counts, so a token must carry enough context to be unique or to
    // come first. The "<missing>" result holds no class name and therefore fails any wanted class,
    // showing up in the failure message.
    const std::size_t pos = text.find(token);
    return pos == std::string::npos ? "<missing>" : at[pos];
}

// GoogleTest builds a new fixture object for each test, so each test starts with a newly
// constructed engine and no syntax or cached text from another test.
class Highlight : public testing::Test {
protected:
    // Uses EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a
    // value. After a failure the empty string lets the test carry on without reading an empty
    // optional.
    std::string html(std::optional<std::string_view> lang, std::string_view code) {
        auto out = engine.highlight_for_html_with(lang, code);
        EXPECT_TRUE(out.has_value()) << (lang ? *lang : "(none)");
        return out.value_or("");
    }
    CodeHighlightEngine engine;
};

TEST_F(Highlight, BlockWithoutLanguageIsOnePlainSpanWithTheFiveEscapes) {
    EXPECT_EQ(html(std::nullopt, "a<b && c>\"d\" 'e'\n"),
              "<span class=\"syn-text syn-plain\">a&lt;b &amp;&amp; c&gt;&quot;d&quot; &#39;e&#39;\n</span>");
    // A blank language token counts as no language, and so gives the plain span and not an empty
    // result.
    EXPECT_EQ(html(" ", "x"), "<span class=\"syn-text syn-plain\">x</span>");
    // Empty code gives an empty string, without even the outer plain span.
    EXPECT_EQ(html(std::nullopt, ""), "");
}

// A scope name is split at its dots and each part becomes a class with the syn- prefix, so a scope
// such as keyword.tiny gives syn-keyword and syn-tiny. The cases name only some of the parts they
// expect; further classes do not fail them.
TEST_F(Highlight, TokensCarryTheirGrammarsScopes) {
    struct Case {
        const char* lang;
        const char* code;
        const char* token;
        std::vector<const char*> classes;
    };
    const std::string js = "const x = \"hi\"; // note\nlet n = 42;\n/* one\n two */ if (n) {}\n";
    const std::string py = "def f(a):\n    return 'x' + 1.5  # c\n\"\"\"doc\nmore\"\"\"\n";
    const std::string rs = "fn main() {\n    let s = \"a\"; // c\n    let n = 7;\n    /* x\n    y */\n}\n";
    const std::string html_code = "<div class=\"a\">x &amp; <!-- c --></div>\n";
    const std::string cpp = "#include <x>\nint main() { return 0; }\n";
    const std::string md = "# T\n\n```js\nlet a = 1;\n```\n";
    // Tokens include neighbouring characters where the bare one would be found too early. In the
    // HTML sample " c " with both spaces reaches the comment, while a plain "c" would stop at the
    // word class.
    const Case cases[] = {
        {"js", js.c_str(), "const", {"syn-storage", "syn-js"}},
        {"js", js.c_str(), "hi", {"syn-string", "syn-quoted", "syn-double"}},
        {"js", js.c_str(), "note", {"syn-comment", "syn-line"}},
        {"js", js.c_str(), "42", {"syn-constant", "syn-numeric"}},
        {"js", js.c_str(), "two", {"syn-comment", "syn-block"}},
        {"js", js.c_str(), "if", {"syn-keyword", "syn-control"}},
        {"python", py.c_str(), "def", {"syn-storage", "syn-function", "syn-python"}},
        {"python", py.c_str(), "return", {"syn-keyword", "syn-control"}},
        {"python", py.c_str(), "x'", {"syn-string", "syn-quoted", "syn-single"}},
        {"python", py.c_str(), "1.5", {"syn-constant", "syn-numeric"}},
        {"python", py.c_str(), "# c", {"syn-comment"}},
        {"python", py.c_str(), "more", {"syn-string"}},
        {"rust", rs.c_str(), "fn", {"syn-keyword", "syn-rust"}},
        {"rust", rs.c_str(), "\"a\"", {"syn-string", "syn-quoted"}},
        {"rust", rs.c_str(), "// c", {"syn-comment", "syn-line"}},
        {"rust", rs.c_str(), "7", {"syn-constant", "syn-numeric"}},
        {"rust", rs.c_str(), "y */", {"syn-comment", "syn-block"}},
        // Group texts in scope names, captures highlighted by their own patterns, rule-local
        // repositories and injections of the HTML, C++ and Markdown grammars.
        {"html",
         html_code.c_str(),
         "div",
         {"syn-meta", "syn-tag", "syn-structure", "syn-div", "syn-start", "syn-entity"}},
        {"html", html_code.c_str(), "amp;", {"syn-constant", "syn-entity", "syn-named", "syn-amp"}},
        {"html", html_code.c_str(), "\"a\"", {"syn-meta", "syn-attribute", "syn-class", "syn-string", "syn-quoted"}},
        {"html", html_code.c_str(), " c ", {"syn-comment", "syn-block"}},
        {"cpp", cpp.c_str(), "x>", {"syn-string", "syn-include", "syn-meta", "syn-preprocessor"}},
        {"cpp", cpp.c_str(), "include", {"syn-keyword", "syn-directive", "syn-include"}},
        {"markdown", md.c_str(), "let", {"syn-meta", "syn-embedded", "syn-storage", "syn-js"}},
        {"markdown", md.c_str(), "T\n", {"syn-markup", "syn-heading", "syn-entity", "syn-section"}},
    };
    for (const Case& c : cases) {
        const std::string classes = classes_at(html(c.lang, c.code), c.token);
        for (const char* want : c.classes) {
            EXPECT_NE(classes.find(std::string(want) + " "), std::string::npos)
                << c.lang << " " << c.token << ": " << classes;
        }
    }
    // Numbers, keywords and plain names are not strings or comments.
    EXPECT_EQ(classes_at(html("js", js), "42").find("syn-string"), std::string::npos);
    // The byte looked at is the plus sign right after 'x', so this fails if the string runs on
    // past its closing quote.
    EXPECT_EQ(classes_at(html("python", py), "+ 1.5").find("syn-string"), std::string::npos);
}

TEST_F(Highlight, EmbeddedCodeEndsAtItsClosingTagAndInjectionGrammarsTakePart) {
    struct Case {
        const char* lang;
        const char* code;
        const char* token;
        std::vector<const char*> classes;
        // Classes that must not surround the token. They show that an embedded language has ended,
        // or that it never began.
        std::vector<const char*> absent;
    };
    // The second script holds </p> inside a JavaScript string, which must stay a string and not
    // end the script. The <b> behind the real closing tag must then be an HTML tag again, without
    // syn-js.
    const std::string page =
        "<script>\nlet a = 1;\n</script>\n<style>\na { color: red; }\n</style>\n<p>x</p>\n"
        "<script type=\"module\">f(\"</p>\")</script><b>t</b>\n";
    // The last line repeats a tagged template inside a line comment, where the tag must not start
    // any embedded HTML.
    const std::string tagged =
        "const q = sql`SELECT id FROM t`;\nconst c = css`a { color: red; }`;\n"
        "// html`<b>no</b>`\n";
    const std::string fence = "# T\n\n```vue\n<template><p>{{ a }}</p></template>\n```\n";
    const Case cases[] = {
        {"html", page.c_str(), "let", {"syn-source", "syn-js", "syn-storage"}, {}},
        {"html",
         page.c_str(),
         "/script>\n",
         {"syn-meta", "syn-tag", "syn-metadata", "syn-script", "syn-end"},
         {"syn-js"}},
        {"html", page.c_str(), "color", {"syn-source", "syn-css", "syn-property-name"}, {"syn-tag"}},
        {"html", page.c_str(), "/style>", {"syn-metadata", "syn-style", "syn-end"}, {"syn-css"}},
        {"html", page.c_str(), "p>x", {"syn-entity", "syn-tag"}, {"syn-css", "syn-js", "syn-style"}},
        {"html", page.c_str(), "x</p>", {"syn-text", "syn-html"}, {"syn-tag", "syn-css"}},
        {"html", page.c_str(), "</p>\")", {"syn-string", "syn-js"}, {}},
        {"html", page.c_str(), "b>t", {"syn-entity", "syn-tag"}, {"syn-js"}},
        // Tagged templates of JavaScript and TypeScript hold SQL, CSS and HTML; not in comments.
        {"js", tagged.c_str(), "SELECT", {"syn-keyword", "syn-sql"}, {}},
        {"ts", "let q = sql`SELECT 1`;\n", "SELECT", {"syn-keyword", "syn-sql"}, {}},
        {"js", tagged.c_str(), "color", {"syn-support", "syn-property-name", "syn-css"}, {}},
        {"js", tagged.c_str(), "<b>no", {"syn-comment"}, {"syn-html", "syn-tag"}},
        {"python", "q = sql`SELECT 1`\n", "SELECT", {"syn-source", "syn-python"}, {"syn-sql"}},
        // A fenced block of a language the Markdown grammar lacks, from an injection grammar.
        {"markdown", fence.c_str(), "template", {"syn-markup", "syn-fenced_code", "syn-entity", "syn-tag"}, {}},
        {"markdown", fence.c_str(), "{{", {"syn-punctuation", "syn-interpolation", "syn-vue"}, {}},
        // Grammars whose repository has an entry named "main" besides their own patterns.
        {"elisp", "(defun f (x) 1)\n", "defun", {"syn-storage", "syn-defun", "syn-lisp"}, {}},
        {"gjs", "var a = 1;\n", "var", {"syn-storage", "syn-js"}, {}},
    };
    for (const Case& c : cases) {
        const std::string out = html(c.lang, c.code);
        const std::string classes = classes_at(out, c.token);
        for (const char* want : c.classes) {
            EXPECT_NE(classes.find(std::string(want) + " "), std::string::npos)
                << c.lang << " " << c.token << ": " << classes;
        }
        for (const char* unwanted : c.absent) {
            EXPECT_EQ(classes.find(std::string(unwanted) + " "), std::string::npos)
                << c.lang << " " << c.token << ": " << classes;
        }
        // This searches the whole output and not just the classes around the token, so text marked
        // invalid anywhere in a sample fails its case.
        if (std::string_view(c.lang) != "python") {  // where a backtick is deprecated
            EXPECT_EQ(out.find("syn-invalid"), std::string::npos) << c.lang << ": " << out;
        }
    }
}

TEST_F(Highlight, MarkupKeepsTheTextAndClosesEverySpan) {
    // The inner quotes do not end this raw string; only a quote followed by # does. The checks at
    // the end look at a word between the inner quotes and at the semicolon after the real end.
    const std::string code = "fn main() {\n    let r = r#\"raw \"quoted\" text\"#;\n}\n";
    const std::string out = html("rs", code);
    // Parsing drops the tags and decodes the entities, so equal text means that highlighting
    // neither lost, added nor reordered a byte of the code.
    auto fragment = base::html::parse_fragment("<pre>" + out + "</pre>");
    EXPECT_EQ(fragment.text_content(fragment.root()), code);
    std::size_t open = 0, close = 0;
    for (std::size_t p = out.find("<span"); p != std::string::npos; p = out.find("<span", p + 1)) ++open;
    for (std::size_t p = out.find("</span>"); p != std::string::npos; p = out.find("</span>", p + 1)) ++close;
    EXPECT_EQ(open, close);
    // Quotes in the code are escaped as &quot;, so this sequence can only come from an opening tag
    // directly followed by its closing tag.
    EXPECT_EQ(out.find("\"></span>"), std::string::npos) << "no empty spans";
    EXPECT_NE(classes_at(out, "quoted").find("syn-string"), std::string::npos) << out;
    EXPECT_EQ(classes_at(out, ";\n}").find("syn-string"), std::string::npos) << "the raw string ends at \"#";
}

TEST(LangMap, TokensNormaliseThroughTheAliasTable) {
    const auto aliases = ch::lang_map::alias_table();
    // The count is pinned, so adding or removing an alias means changing this number as well.
    EXPECT_EQ(aliases.size(), 27u);
    struct Case {
        const char* token;
        const char* name;
    } cases[] = {{"JS", "javascript"}, {" Bash ", "shell"},  {"Py", "python"}, {"\tpy ", "python"},
                 {"Kotlin", "kotlin"}, {"txt", "text"},      {"zsh", "shell"}, {"  ", ""},
                 {"golang", "go"},     {"tsx", "typescript"}};
    for (const Case& c : cases) {
        // Surrounding blanks and tabs are dropped and case is ignored before the lookup: "\tpy "
        // and "Py" both end as python. A token of blanks only becomes the empty string.
        EXPECT_EQ(ch::lang_map::normalize_lang_token(c.token, aliases), c.name) << c.token;
    }
}

TEST_F(Highlight, AliasesSelectOneGrammarAndUnknownLanguagesGiveNothing) {
    const std::string py = html("python", "x = 1\n");
    EXPECT_EQ(html("Py", "x = 1\n"), py);
    EXPECT_EQ(html(" py ", "x = 1\n"), py);
    for (const char* shell : {"sh", "bash", "zsh", "shell"}) {
        EXPECT_NE(html(shell, "echo hi\n").find("syn-shell"), std::string::npos) << shell;
    }
    // A named language without a grammar differs from no language at all: it gives no result
    // instead of a plain span, and the document step then leaves the block as it was.
    EXPECT_EQ(engine.highlight_for_html_with("txt", "a"), std::nullopt);
    EXPECT_EQ(engine.highlight_for_html_with("no-such-language", "a"), std::nullopt);
}

TEST_F(Highlight, CacheGivesTheSameTextAndAnotherTokenIsAnotherEntry) {
    const auto first = engine.highlight_for_html_with("js", "let a = 1;");
    const auto again = engine.highlight_for_html_with("js", "let a = 1;");
    ASSERT_TRUE(first && again);
    EXPECT_EQ(*first, *again);
    // The code is the same as before and only the token differs, so an entry found by code alone
    // would return the JavaScript markup here.
    const auto other = engine.highlight_for_html_with("python", "let a = 1;");
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *first);
}

// The engine changes the parsed document in place, so the fragment is serialised only after the
// step has run. Comparing the full markup also shows that untouched blocks keep their attributes.
std::string run_step(CodeHighlightEngine& engine, std::string_view body) {
    auto doc = base::html::parse_fragment(body);
    engine.process_doc_pre_code_with(doc);
    return vantle_markdown::fragment_to_html(doc);
}

// A block is left alone if its code element is not inside a pre, if its language is unknown or
// begins with dcard/ or macro/, or if its data-meta names a dcard/ entry. A data-meta of blanks
// does not exclude it. An empty block still gets the syn-code class, but no span.
TEST_F(Highlight, DocumentStepRewritesEligibleBlocksOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<pre><code>a&lt;b</code></pre>",
         "<pre><code class=\"syn-code\"><span class=\"syn-text syn-plain\">a&lt;b</span></code></pre>"},
        {"<pre><code class=\"\"></code></pre>", "<pre><code class=\"syn-code\"></code></pre>"},
        {"<pre><code class=\"language-txt\">a</code></pre>", "<pre><code class=\"language-txt\">a</code></pre>"},
        {"<pre><code class=\"language-dcard/chart\">a</code></pre>",
         "<pre><code class=\"language-dcard/chart\">a</code></pre>"},
        {"<pre><code class=\"language-macro/toc\">a</code></pre>",
         "<pre><code class=\"language-macro/toc\">a</code></pre>"},
        {"<pre><code data-meta=\"dcard/x\">a</code></pre>", "<pre><code data-meta=\"dcard/x\">a</code></pre>"},
        {"<pre><code data-meta=\"  \">a</code></pre>",
         "<pre><code class=\"syn-code\" data-meta=\"  \"><span class=\"syn-text syn-plain\">a</span></code></pre>"},
        {"<code>a</code>", "<code>a</code>"},
        {"<pre id=\"p\"><code class=\"language-unknownlang\">a</code></pre>",
         "<pre id=\"p\"><code class=\"language-unknownlang\">a</code></pre>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_step(engine, c.in), c.out) << c.in;
    }
}

// The class is put in front of the existing ones, and only when the attribute does not yet contain
// the text syn-code. That text counts even inside a longer name, as the xsyn-codex case shows, so
// nothing is added there.
TEST_F(Highlight, DocumentStepCodeClassRules) {
    struct Case {
        const char* cls;
        const char* want;
    } cases[] = {{"language-js", "syn-code language-js"},
                 {"language-js syn-code", "language-js syn-code"},
                 {"xsyn-codex language-js", "xsyn-codex language-js"}};
    for (const Case& c : cases) {
        const std::string out = run_step(engine, std::string("<pre><code class=\"") + c.cls + "\">let a</code></pre>");
        EXPECT_NE(out.find(std::string("<code class=\"") + c.want + "\"><span"), std::string::npos) << out;
    }
}

// No value is converted: the string "true" and the number 1 leave the switch off, as do a missing
// key and a code_highlight entry that is not an object.
TEST(CodeHighlightSwitch, OnlyTheBooleanTrueSwitchesItOn) {
    struct Case {
        const char* config;
        bool on;
    } cases[] = {{R"({"code_highlight":{"server":true}})", true},    {R"({"code_highlight":{"server":false}})", false},
                 {R"({"code_highlight":{"server":"true"}})", false}, {R"({"code_highlight":"server"})", false},
                 {R"({"code_highlight":{"server":1}})", false},      {R"({})", false}};
    for (const Case& c : cases) {
        auto value = base::json::parse(c.config);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(ch::is_server_code_highlight_enabled(value->as_object()), c.on) << c.config;
    }
}

TEST(CodeHighlightSyntaxes, ManyThreadsHighlightWhileASyntaxIsAdded) {
    // Each addition drops the compiled rules, which every thread then compiles again on a line's
    // time: time enough for that however slow the build or loaded the machine.
    const auto patient = std::chrono::minutes(10);
    CodeHighlightEngine engine(
        ch::CodeHighlightEngineOptions{.limits = {.time_per_line = patient, .time_per_call = patient}});
    const std::string grammar = R"(%YAML 1.2
---
name: Tiny
scope: source.tiny
file_extensions: [tiny]
contexts:
  main:
    - match: '\bword\b'
      scope: keyword.tiny
)";
    constexpr int thread_count = 6;
    // Shared with the worker threads, hence atomic. Each worker raises only its own slot of
    // highlighted, and that lets the main thread watch their progress one by one.
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::array<std::atomic<int>, thread_count> highlighted{};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                // Thread number and counter make each text unique, for example "let v3_17 = 1;",
                // so a cached result cannot stand in for running the rules. Odd threads use
                // JavaScript and even ones Rust.
                const std::string code = "let v" + std::to_string(t) + "_" + std::to_string(i) + " = 1;\n";
                auto out = engine.highlight_for_html_with(t % 2 ? "js" : "rust", code);
                if (!out || out->find("syn-numeric") == std::string::npos) {
                    ++wrong;
                }
                // Counted for wrong results too, so a failing thread still makes progress and the
                // waits below can end.
                ++highlighted[t];
            }
        });
    }
    // Each syntax is added while every thread highlights: the next one once each has finished a
    // text since.
    for (int k = 0; k < 5; ++k) {
        // Parsed anew in each round because the syntax is moved into the engine. All five rounds
        // add the same grammar, so adding a name and scope that are already present must work as
        // well.
        auto parsed = ch::parse_sublime_syntax(grammar);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().display_chain();
        std::array<int, thread_count> before{};
        for (int t = 0; t < thread_count; ++t) before[t] = highlighted[t].load();
        engine.add_syntax(std::move(*parsed));
        for (int t = 0; t < thread_count; ++t) {
            // The wait asks for two more texts, not one. With 5 in the snapshot it ends at 7: the
            // sixth text may have been under way when the count was read, but the seventh began
            // after it.
            EXPECT_TRUE(test_support::wait_for([&] { return highlighted[t].load() > before[t] + 1; }));
        }
    }
    // Must come before the joins, since the workers loop until they see it and join would
    // otherwise never return.
    stop = true;
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // The added syntax must now be selectable by its token. The outer span carries the grammar's
    // own scope, and only the matched word gets an inner one.
    const auto tiny = engine.highlight_for_html_with("tiny", "a word b");
    ASSERT_TRUE(tiny);
    EXPECT_EQ(*tiny, "<span class=\"syn-source syn-tiny\">a <span class=\"syn-keyword syn-tiny\">word</span> b</span>");
}

}  // namespace
