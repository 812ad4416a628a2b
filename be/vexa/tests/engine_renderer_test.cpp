/*
 * Renders templates and compares the whole output, covering scopes, loops, escaping, includes,
 * inheritance and concurrent use. Single sources go through check_cases or render, while
 * render_named takes a set of named templates and the one to start from. A failure comes back as
 * text too: ERR, the outer message, then its cause after a bar. Only the last test builds an
 * engine itself, because its threads must share one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_support.hpp"

namespace {

using engine_test::Case;
using engine_test::check_cases;
using engine_test::render;
using engine_test::render_named;

// A set inside a loop creates a variable that ends with the loop, so the body prints 2 and the
// outer x is still 1, giving 21. set_global writes past the loop and survives it. The unknown
// function in the elif causes no error because an earlier branch was taken.
TEST(EngineRenderer, NodesAndScopes) {
    check_cases({
        {"", "{}", ""},
        {"a{{ x }}b", R"({"x": 1})", "a1b"},
        {"{% raw %}{{ x }}{% endraw %}", "{}", "{{ x }}"},
        {"{# c #}t", "{}", "t"},
        {"{% set y = 2 %}{{ y }}", "{}", "2"},
        {"{% for i in xs %}{% set x = 2 %}{{ x }}{% endfor %}{{ x }}", R"({"x": 1, "xs": [1]})", "21"},
        {"{% for i in xs %}{% set_global x = 2 %}{% endfor %}{{ x }}", R"({"x": 1, "xs": [1]})", "2"},
        {"{% if false %}a{% elif true %}b{% else %}c{% endif %}", "{}", "b"},
        {"{% if true %}a{% elif nope() %}b{% endif %}", "{}", "a"},
        {"{% filter upper %}ab{% endfilter %}", "{}", "AB"},
    });
}

// Strings are walked by visible character: e with a combining accent is one item, so the two-item
// string reports last as false, then true. This differs from the length filter, which counts code
// points. Objects are walked in byte order of their keys, which puts B before a.
TEST(EngineRenderer, Loops) {
    // The else part of an empty loop is not inside that loop. A break there ends the enclosing
    // loop, before i is printed in the nested row, and is an error when there is no enclosing
    // loop. The same holds for continue.
    check_cases({
        {"{% for i in xs %}{{ loop.index }}{{ loop.index0 }}{{ loop.first }}{{ loop.last }};{% endfor %}",
         R"({"xs": [1, 2, 3]})", "10truefalse;21falsefalse;32falsetrue;"},
        {"{% for i in xs %}{% for j in xs %}{{ loop.index }}{% endfor %}{% endfor %}", R"({"xs": [1, 2]})", "1212"},
        {"{% for k, v in o %}{{ k }}={{ v }};{% endfor %}", R"({"o": {"b": 1, "a": 2, "B": 3}})", "B=3;a=2;b=1;"},
        {"{% for c in s %}[{{ c }}]{% endfor %}", "{\"s\": \"e\u0301x\"}", "[e\u0301][x]"},
        {"{% for c in s %}{{ loop.last }}{% endfor %}", "{\"s\": \"e\u0301x\"}", "falsetrue"},
        {"{% for i in xs %}x{% else %}empty{% endfor %}", R"({"xs": []})", "empty"},
        {"{% for i in xs %}x{% endfor %}", R"({"xs": []})", ""},
        {"{% for i in xs %}{% if i == 2 %}{% break %}{% endif %}{{ i }}{% endfor %}", R"({"xs": [1, 2, 3]})", "1"},
        {"{% for i in xs %}{% if i == 2 %}{% continue %}{% endif %}{{ i }}{% endfor %}", R"({"xs": [1, 2, 3]})", "13"},
        {"{% for i in xs %}{% for j in e %}{% else %}{% break %}{% endfor %}{{ i }}{% endfor %}",
         R"({"xs": [1, 2], "e": []})", ""},
        {"{% for item in list %}{{ item.name }}{% endfor %}", R"({"list": [{"name": "n"}, {"name": "m"}]})", "nm"},
        {"{% for item in list %}{{ item.0 }}{% endfor %}", R"({"list": [[7], [8]]})", "78"},
        {"{% for i in range(end=3) %}{{ i }}{% endfor %}", "{}", "012"},
        {"{% for c in s %}{{ c }}.{% endfor %}", R"({"s": "ab"})", "a.b."},
        {"{% for i in 5 %}{% endfor %}", "{}",
         "ERR Failed to render '__vexa_one_off' | Forloop containers have to be an ident or a function call (tried to "
         "iterate on 'Int(5)')"},
        {"{% for i in n %}{% endfor %}", R"({"n": 5})",
         "ERR Failed to render '__vexa_one_off' | Tried to iterate on a container (`n`) that has a unsupported type"},
        {"{% for k, v in xs %}{% endfor %}", R"({"xs": [1]})",
         "ERR Failed to render '__vexa_one_off' | Tried to iterate using key value on variable `xs`, but it isn't an "
         "object/map"},
        {"{% for v in o %}{% endfor %}", R"({"o": {"a": 1}})",
         "ERR Failed to render '__vexa_one_off' | Tried to iterate using key value on variable `o`, but it is missing "
         "a key"},
        {"{% for k, v in o %}{{ k.x }}{% endfor %}", R"({"o": {"a": 1}})",
         "ERR Failed to render '__vexa_one_off' | Variable `k.x` not found in context while rendering "
         "'__vexa_one_off'"},
        {"{% for i in e %}{% else %}{% break %}{% endfor %}", R"({"e": []})",
         "ERR Failed to render '__vexa_one_off' | Attempted `break` while not in `for loop`"},
        {"{% for i in e %}{% else %}{% continue %}{% endfor %}", R"({"e": []})",
         "ERR Failed to render '__vexa_one_off' | Attempted `continue` while not in `for loop`"},
    });
}

// Escaping happens when a value is printed, so comparisons and sorting see the raw text. safe has
// to be the last filter: with upper after it, the result is escaped again. A safe section leaves
// literal text alone, yet a variable printed inside it is still escaped. Joined text, as in the
// row with the tilde, is printed unescaped.
TEST(EngineRenderer, Escaping) {
    // Array elements are escaped one by one and the brackets are left alone. safe on a nested
    // array covers that element and not its neighbours. The published context is printed as raw,
    // indented JSON even with escaping on.
    check_cases(
        {
            {"a{{ x }}", R"({"x": "<b>"})", "a&lt;b&gt;"},
            {"{% filter safe %}<{{ x }}{% endfilter %}", R"({"x": "<"})", "<&lt;"},
            {"{{ x | safe }}", R"({"x": "<"})", "<"},
            {"{{ x | safe | upper }}", R"({"x": "<a"})", "&lt;A"},
            {"{{ '<' }}", "{}", "&lt;"},
            {"{{ x ~ '<' }}", R"({"x": "<"})", "<<"},
            {"{{ y | default(value=x) }}", R"({"x": "<&"})", "&lt;&amp;"},
            {"{{ ['<', 1] }}", "{}", "[&lt;, 1]"},
            {"{{ xs }}", R"({"xs": ["<b>", "a&b"]})", "[&lt;b&gt;, a&amp;b]"},
            {"{{ xs | safe }}", R"({"xs": ["<b>"]})", "[<b>]"},
            {"{{ xs | sort }}", R"({"xs": ["<b>", "<a>"]})", "[&lt;a&gt;, &lt;b&gt;]"},
            {"{{ [xs, 1] }}", R"({"xs": ["<b>"]})", "[[&lt;b&gt;], 1]"},
            {"{{ [xs | safe] }}", R"({"xs": ["<b>"]})", "[[<b>]]"},
            {"{{ o }}", R"({"o": {"<": 1}})", "[object]"},
            {"{% for x in xs %}{{ x }}{% endfor %}", R"({"xs": ["<"]})", "&lt;"},
            {"{% if xs == ys %}same{% endif %}", R"({"xs": ["<"], "ys": ["<"]})", "same"},
            {"{% set zs = xs %}{{ zs }}", R"({"xs": ["<"]})", "[&lt;]"},
            {"{{ __publish_context }}", R"({"x": "<"})", "{\n  \"x\": \"<\"\n}"},
        },
        true);
}

// The ending of the template's name decides, and case matters: page.HTML is not escaped while
// page.html is.
TEST(EngineRenderer, EscapeDecidedByName) {
    for (const auto& [name, escaped] : std::vector<std::pair<std::string, bool>>{
             {"page.html", true}, {"page.htm", true}, {"feed.xml", true}, {"page.HTML", false}, {"page.txt", false}}) {
        EXPECT_EQ(render_named({{name, "{{ x }}"}}, name, R"({"x": "<"})"), escaped ? "&lt;" : "<") << name;
    }
    // A one-off source has no ending to judge by, so the last argument sets escaping directly.
    EXPECT_EQ(render("{{ x }}", R"({"x": "<i>"})", false), "<i>");
    EXPECT_EQ(render("{{ x }}", R"({"x": "<i>"})", true), "&lt;i&gt;");
}

// A list of includes uses the first template that exists, so the missing first name is passed over
// without an error.
TEST(EngineRenderer, IncludesAndInheritance) {
    EXPECT_EQ(render_named({{"b.html", "B{{ x }}"}, {"main", "{% include [\"missing.html\", \"b.html\"] %}"}}, "main",
                           R"({"x": 1})"),
              "B1");
    EXPECT_EQ(render_named({{"main", "a{% include \"missing.html\" optional %}b"}}, "main"), "ab");
    // When no candidate exists, the error lists all the names that were tried.
    EXPECT_EQ(render_named({{"main", "{% include [\"a.html\", \"b.html\"] %}"}}, "main"),
              "ERR Failed to render 'main' | Template '[a.html, b.html]' not found");
    // Text in a child outside its blocks is dropped. The surrounding A and C come from base, and
    // super() puts the parent's B between X and Y, which gives AXBYC.
    EXPECT_EQ(render_named({{"base", "A{% block c %}B{% endblock c %}C"},
                            {"child", "{% extends \"base\" %}ignored{% block c %}X{{ super() }}Y{% endblock c %}"}},
                           "child"),
              "AXBYC");
    // The middle template does not define the block, so super() passes over it and reaches the
    // definition in base.
    EXPECT_EQ(render_named({{"base", "{% block c %}base{% endblock c %}"},
                            {"middle", "{% extends \"base\" %}"},
                            {"child", "{% extends \"middle\" %}{% block c %}[{{ super() }}]{% endblock c %}"}},
                           "child"),
              "[base]");
    // With no ancestor there is no further definition for super() to use, so the render fails and
    // does not print empty text.
    EXPECT_EQ(render_named({{"t", "{% block c %}{{ super() }}{% endblock c %}"}}, "t"),
              "ERR Failed to render 't' | Tried to use super() in the top level block");
    EXPECT_EQ(
        render_named({{"p", "x"}, {"inc", "{% extends \"p\" %}"}, {"main", "{% include \"inc\" %}"}}, "main"),
        "ERR Failed to render 'main' | Inheritance in included templates is currently not supported: extended `p`");
    EXPECT_EQ(render_named({{"t", "{% macro m() %}{% endmacro m %}"}}, "t"),
              "ERR Failed to render 't' | Invalid macro definition: `m`");
}

// A template that includes itself must end in an error and not exhaust the stack. Only the start
// of the message is compared, which leaves the rest of the wording free to change.
TEST(EngineRenderer, IncludeRecursionIsBounded) {
    auto out = render_named({{"self", "x{% include \"self\" %}"}}, "self");
    EXPECT_TRUE(out.starts_with("ERR Failed to render 'self' | Templates nested too deeply: the ")) << out;
}

}  // namespace

namespace {

// Eight threads render one engine and one context at the same time without a lock, so a render
// must not change shared state in a way that disturbs the others. The page uses an imported macro,
// a loop and filters, so those lookups run concurrently as well. Both templates are added before
// the first thread starts.
TEST(EngineRenderer, ConcurrentRendersOfOneRegistry) {
    vexa::Vexa engine;
    ASSERT_TRUE(engine.add_raw_templates(std::vector<std::pair<std::string, std::string>>{
        {"m.html", "{% macro item(x) %}<{{ x | upper }}>{% endmacro item %}"},
        {"page.html",
         "{% import \"m.html\" as m %}{% for x in xs %}{{ m::item(x=x) }}{% endfor %}{{ 'a b' | title }}"}}));
    auto ctx = engine_test::context_of(R"({"xs": ["a", "b", "c"]})");
    const std::string expected = "<A><B><C>A B";
    std::vector<std::thread> threads;
    // Threads count their successes here, so it must be atomic. A failed or wrong render adds
    // nothing, and the total falls short of 8 * 200 = 1600.
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto r = engine.render("page.html", ctx);
                if (r && *r == expected) ++good;
            }
        });
    }
    // The threads use the engine, context and counter by reference, so they must finish before the
    // count is read and those locals are destroyed.
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 8 * 200);
}

}  // namespace
