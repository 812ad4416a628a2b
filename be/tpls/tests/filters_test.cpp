/*
 * Pins the output and error texts of the template filters and of the "empty" test. Each test
 * passes a table of template, JSON context and expected text to expect_cases, which builds one
 * engine with everything registered and renders the rows in turn. Errors are compared as text too,
 * so the wording and the order of argument checks are part of what is fixed here.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support.hpp"
#include "tpls/vexa/filters.hpp"

namespace {

using tpls_test::render;

::vexa::Vexa engine_with_filters() {
    ::vexa::Vexa engine;
    // One object serves all three names; the error text still carries the name used in the
    // template, as the markdown_to_html row shows.
    auto md = std::make_shared<tpls::vexa::FuncMarkdownHtml>();
    for (const char* name : {"md_to_html", "markdown_to_html", "md2html"}) engine.register_filter(name, md);
    engine.register_filter("json", std::make_shared<tpls::vexa::FuncJson>());
    engine.register_filter("index_of", std::make_shared<tpls::vexa::FilterIndexOf>());
    engine.register_filter("object_keys", std::make_shared<tpls::vexa::FilterObjectKeys>());
    engine.register_filter("object_values", std::make_shared<tpls::vexa::FilterObjectValues>());
    engine.register_filter("regex_replace", std::make_shared<tpls::vexa::FuncRegexReplace>());
    engine.register_tester("empty", tpls::vexa::is_empty);
    return engine;
}

// An empty context stands for "{}", which spares rows that need no variables.
struct Case {
    std::string tpl;
    std::string context;
    std::string want;
};

// A failing row does not stop the ones after it, and its template is printed to identify it.
void expect_cases(std::initializer_list<Case> cases) {
    auto engine = engine_with_filters();
    for (const auto& c : cases) EXPECT_EQ(render(engine, c.tpl, c.context.empty() ? "{}" : c.context), c.want) << c.tpl;
}

TEST(ToolkitFilters, Markdown) {
    // Strikethrough is rendered, but tables, heading ids, footnotes and math stay plain text.
    // Markdown inside an HTML block is left alone, and only the first word after a code fence
    // ("rust" of "rust x") reaches the class name.
    expect_cases({
        {"{{ s | md_to_html }}", R"({"s":"**a** ~~b~~"})", "<p><strong>a</strong> <del>b</del></p>\n"},
        {"{{ s | md2html }}", R"({"s":"| a | b |\n|---|---|\n| 1 | 2 |"})", "<p>| a | b |\n|---|---|\n| 1 | 2 |</p>\n"},
        {"{{ s | markdown_to_html }}", R"({"s":"<div>\n*x*\n</div>\n"})", "<div>\n*x*\n</div>\n"},
        {"{{ s | md_to_html }}", R"({"s":"a  \nb\n\n***\n\n```rust x\n<\n```"})",
         "<p>a<br />\nb</p>\n<hr />\n<pre><code class=\"language-rust\">&lt;\n</code></pre>\n"},
        {"{{ s | md_to_html }}", R"({"s":"# T {#id}\n\n[^1] $x$"})", "<h1>T {#id}</h1>\n<p>[^1] $x$</p>\n"},
        {"{{ 5 | markdown_to_html }}", "",
         "ERR: Filter call 'markdown_to_html' failed | content not valid markdown format"},
    });
}

TEST(ToolkitFilters, JsonKeysValuesIndex) {
    // Keys and values both come out in sorted key order, so {"b":1,"a":2} gives "a,b" and "2,1"
    // and the two lists line up. index_of compares by value and returns the first match, so [1] is
    // found at 0 in [[1],[1]]. Integer and float do not match: 2.0 is absent from [1,2,3] and
    // gives -1.
    expect_cases({
        {"{% set v = s | json %}{{ v | length }}{{ v[1] }}", R"({"s":"[1,2]"})", "22"},
        {"{{ s | json | object_keys | length }}", R"({"s":"  {}  "})", "0"},
        {"{{ s | json }}", R"({"s":"1 2"})",
         "ERR: Filter call 'json' failed | parse json contents failed | trailing characters at line 1 column 3"},
        {"{{ s | json }}", R"({"s":"{"})",
         "ERR: Filter call 'json' failed | parse json contents failed | EOF while parsing an object at line 1 column "
         "1"},
        {"{{ o | object_keys | join(sep=',') }}", R"({"o":{"b":1,"a":2}})", "a,b"},
        {"{{ o | object_values | join(sep=',') }}", R"({"o":{"b":1,"a":2}})", "2,1"},
        {"{{ o | object_keys }}", R"({"o":[1]})", "ERR: Filter call 'object_keys' failed | invalid object type"},
        {"{{ 2 | index_of(search=l) }}", R"({"l":[1,2,3]})", "1"},
        {"{{ 2.0 | index_of(search=l) }}", R"({"l":[1,2,3]})", "-1"},
        {"{{ 2 | index_of(search=l) }}", R"({"l":[]})", "-1"},
        {"{{ v | index_of(search=l) }}", R"({"v":[1],"l":[[1],[1]]})", "0"},
        {"{{ 2 | index_of(search='x') }}", "",
         "ERR: Filter call 'index_of' failed | call index_of failed | required search list"},
        {"{{ 2 | index_of }}", "", "ERR: Filter call 'index_of' failed | call index_of failed | required search list"},
    });
}

TEST(ToolkitFilters, RegexReplace) {
    // The custom delimiter j is needed because the pattern contains a parenthesis followed by a
    // quote, which would end a plain raw string. The doubled backslashes are JSON escapes, so the
    // regex receives \d.
    const std::string date = R"j({"s":"2024-01-05","p":"(\\d+)-(\\d+)-(\\d+)"})j";
    // "$1a" names a group called "1a", which does not exist, so the matched date is replaced by
    // nothing; "${1}a" gives "2024a". An empty match directly after a match is skipped: in
    // "baaac", a* matches before b, at "aaa" and at the end, giving "-b-c-". Empty matches fall
    // between characters rather than bytes, and \w, \b and \B know accented letters. Arguments are
    // checked before the content, so 5 without `to` reports the missing field.
    expect_cases({
        {"{{ s | regex_replace(from=p, to='$3.$2.$1') }}", date, "05.01.2024"},
        {"{{ s | regex_replace(from=p, to='$1a') }}", date, ""},
        {"{{ s | regex_replace(from=p, to='${1}a') }}", date, "2024a"},
        {"{{ s | regex_replace(from=p, to='$$1') }}", date, "$1"},
        {"{{ s | regex_replace(from=p, to='$ ${x $') }}", date, "$ ${x $"},
        {"{{ s | regex_replace(from='(?P<y>\\d{4})', to='[$y]') }}", date, "[2024]-01-05"},
        {"{{ 'abc' | regex_replace(from='x*', to='-') }}", "", "-a-b-c-"},
        {"{{ 'baaac' | regex_replace(from='a*', to='-') }}", "", "-b-c-"},
        {"{{ 'éé' | regex_replace(from='', to='-') }}", "", "-é-é-"},
        {"{{ 'abc' | regex_replace(from='z', to='-') }}", "", "abc"},
        {"{{ 'ab' | regex_replace(from='(a)|(b)', to='<$2>') }}", "", "<><b>"},
        {"{{ 'Straße' | regex_replace(from='\\w+', to='w') }}", "", "w"},
        {"{{ 'été, étés' | regex_replace(from='\\bét(?P<r>\\w*)\\b', to='<$r>') }}", "", "<é>, <és>"},
        {"{{ 'aé a' | regex_replace(from='a\\B', to='-') }}", "", "-é a"},
        {"{{ 5 | regex_replace(from='a', to='b') }}", "",
         "ERR: Filter call 'regex_replace' failed | content must be a text"},
        {"{{ 5 | regex_replace(from='a') }}", "",
         "ERR: Filter call 'regex_replace' failed | invalid regex replace args | missing field `to`"},
        {"{{ 'a' | regex_replace(from=1, to='b') }}", "",
         "ERR: Filter call 'regex_replace' failed | invalid regex replace args | from: invalid type: integer `1`, "
         "expected a string"},
        {"{{ 'a' | regex_replace(from='(', to='b') }}", "",
         "ERR: Filter call 'regex_replace' failed | invalid regex | missing ): ("},
    });
}

TEST(ToolkitFilters, EmptyTester) {
    // Emptiness here is not the same as falsiness: null, true, both zeros and the empty string,
    // list and object count as empty, while false, a single space, 0.5 and -1 do not. An undefined
    // variable is an error, not an empty value.
    const std::string values =
        R"({"n":null,"t":true,"f":false,"z":0,"zf":0.0,"h":0.5,"e":"","sp":" ","a":[],"o":{},"neg":-1})";
    expect_cases({
        {"{% for k in ['n','t','z','zf','e','a','o'] %}{{ k }}{% endfor %}", values, "ntzzfeao"},
        {"{{ n is empty }}{{ t is empty }}{{ z is empty }}{{ zf is empty }}{{ e is empty }}{{ a is empty }}{{ o is "
         "empty }}",
         values, "truetruetruetruetruetruetrue"},
        {"{{ f is empty }}{{ sp is empty }}{{ h is empty }}{{ neg is empty }}", values, "falsefalsefalsefalse"},
        {"{{ missing is empty }}", values,
         "ERR: Test call 'empty' failed | Tester `empty` was called on an undefined variable"},
        {"{{ e is empty(1) }}", values,
         "ERR: Test call 'empty' failed | Tester `empty` was called with some args but this test doesn't take args"},
    });
}

}  // namespace
