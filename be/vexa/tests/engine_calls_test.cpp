/*
 * Registers or calls functions, filters, testers and macros from templates and checks which
 * arguments they see, how their failures are wrapped and when their result is escaped. Probe
 * callables return their own arguments as text, so argument passing can be read off the rendered
 * output. The macro tests load several named templates at once and check which variables and
 * namespaces a macro body can reach.
 */
#include <gtest/gtest.h>

#include "engine_support.hpp"

namespace {

using base::json::Value;
using engine_test::chain_of;
using engine_test::context_of;

// Every visible argument of the call as name=value, sorted.
std::string arguments_of(const vexa::Args& args) {
    std::vector<std::string> parts;
    // dump writes JSON, so strings keep their quotes and "5" stays distinct from 5.
    args.for_each([&](std::string_view name, const Value& v) { parts.push_back(std::string(name) + "=" + v.dump()); });
    // Sorting frees the expected strings from the order in which for_each visits the arguments.
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const auto& p : parts) out += p + ";";
    return out;
}

// Uses a fresh engine per call, so nothing carries over between expectations. A failure comes back
// as text starting with ERR, which lets the callers compare one string in both cases.
std::string render_with_probe(std::string_view text, std::string_view json) {
    vexa::Vexa engine;
    engine.register_function("foo",
                             [](const vexa::Args& args) -> vexa::Result<Value> { return Value(arguments_of(args)); });
    engine.register_filter(
        "bar", [](const Value&, const vexa::Args& args) -> vexa::Result<Value> { return Value(arguments_of(args)); });
    auto r = engine.render_str(text, context_of(json));
    return r ? *r : "ERR " + chain_of(r.error());
}

// Context entries whose names start with two underscores are added to the arguments of each call,
// while title and _a stay out.
TEST(EngineCalls, HiddenValuesReachFunctionsAndFilters) {
    const char* ctx = R"({"__lang": "en", "title": "T", "_a": 1})";
    EXPECT_EQ(render_with_probe("{{ foo() }}", ctx), "__lang=\"en\";");
    EXPECT_EQ(render_with_probe("{{ foo(lang='de') }}", ctx), "__lang=\"en\";lang=\"de\";");
    // The context entry wins over an explicit argument of the same name, so "de" is lost.
    EXPECT_EQ(render_with_probe("{{ foo(__lang='de') }}", ctx), "__lang=\"en\";");
    EXPECT_EQ(render_with_probe("{{ 1 | bar }}", ctx), "__lang=\"en\";");
    // A positional argument travels under the name of two bare underscores, so a context entry
    // with that name replaces it: 5 shows instead of 1.
    EXPECT_EQ(render_with_probe("{{ foo(1) }}", R"({"__": 5})"), "__=5;");
    EXPECT_EQ(render_with_probe("{{ foo(1) }}", "{}"), "__=1;");
    // A variable set inside the template is not passed on, even with the right prefix.
    EXPECT_EQ(render_with_probe("{% set __x = 1 %}{{ foo() }}", "{}"), "");
}

// The order of checks shows in the messages. A piped value is evaluated before the filter is
// looked up, so x is reported and not nope; with "is", the missing test is reported first.
// Arguments are evaluated inside the call, so their errors carry the filter link.
TEST(EngineCalls, FailuresAreWrapped) {
    // A failing tester stays an error under "is not" and does not turn into true. In arithmetic
    // the chain stops at the function call and drops the thrown message.
    engine_test::check_cases({
        {"{{ x | nope }}", "{}",
         "ERR Failed to render '__vexa_one_off' | Variable `x` not found in context while rendering '__vexa_one_off'"},
        {"{{ 1 | nope }}", "{}", "ERR Failed to render '__vexa_one_off' | Filter 'nope' not found"},
        {"{{ 'a' | replace(from=x, to='') }}", "{}",
         "ERR Failed to render '__vexa_one_off' | Filter call 'replace' failed | Variable `x` not found in context "
         "while rendering '__vexa_one_off'"},
        {"{{ 5 | upper }}", "{}",
         "ERR Failed to render '__vexa_one_off' | Filter call 'upper' failed | Filter `upper` was called on an "
         "incorrect value: got `5` but expected a String"},
        {"{{ x is nope }}", "{}", "ERR Failed to render '__vexa_one_off' | Test 'nope' not found"},
        {"{{ x is defined }}{{ x is not defined }}", "{}", "falsetrue"},
        {"{{ x is not starting_with(1) }}", R"({"x": "a"})",
         "ERR Failed to render '__vexa_one_off' | Test call 'starting_with' failed | Tester `starting_with` was "
         "called with a parameter that isn't a string"},
        {"{{ throw(message='boom') }}", "{}",
         "ERR Failed to render '__vexa_one_off' | Function call 'throw' failed | boom"},
        {"{{ 1 + throw(message='boom') }}", "{}",
         "ERR Failed to render '__vexa_one_off' | Function call 'throw' failed"},
    });
}

TEST(EngineCalls, SafeFilters) {
    vexa::Vexa engine;
    // Returns markup with the value inserted as it is, so the filter does no escaping of its own.
    class Bold final : public vexa::Filter {
    public:
        vexa::Result<Value> filter(const Value& v, const vexa::Args&) const override {
            return Value("<b>" + v.as_string() + "</b>");
        }
        // A safe result is written unescaped only when this filter is the last in the chain.
        bool is_safe() const override { return true; }
    };
    engine.register_filter("bold", std::make_shared<const Bold>());
    ASSERT_TRUE(engine.add_raw_template("t.html", "{{ x | bold }}|{{ x | bold | lower }}"));
    auto r = engine.render("t.html", context_of(R"({"x": "<"})"));
    ASSERT_TRUE(r) << chain_of(r.error());
    // Both halves start from "<". The first is printed raw; in the second, lower comes after bold,
    // so the whole text is escaped, the slash included.
    EXPECT_EQ(*r, "<b><</b>|&lt;b&gt;&lt;&lt;&#x2F;b&gt;");
}

// A macro sees its arguments and its own variables, not those of the caller. Recursion through
// self works, and rec(n=3) prints 3, 2, 1 and 0 before its condition stops it.
TEST(EngineCalls, Macros) {
    const std::string macros =
        "{% macro m(a, b=2) %}{{ a }}{{ b }}{% endmacro m %}"
        "{% macro loose() %}{{ caller_var }}{{ ctx }}{% endmacro loose %}"
        "{% macro rec(n) %}{{ n }}{% if n > 0 %}{{ self::rec(n=n - 1) }}{% endif %}{% endmacro rec %}"
        "{% macro forever() %}{{ self::forever() }}{% endmacro forever %}";
    // Puts the import in front of each body, so the macros are reachable as m.
    auto run = [&](const std::string& body, std::string_view ctx = R"({"ctx": "C"})") {
        return engine_test::render_named({{"macros", macros}, {"t", "{% import \"macros\" as m %}" + body}}, "t", ctx);
    };
    EXPECT_EQ(run("{{ m::m(a=1) }}"), "12");
    // Unknown arguments are ignored, but a missing one without a default is an error raised before
    // the body starts, so its chain has no macro link.
    EXPECT_EQ(run("{{ m::m(a=1, c=5) }}"), "12");
    EXPECT_EQ(run("{{ m::m(b=3) }}"), "ERR Failed to render 't' | Macro `m` is missing the argument `a`");
    // The first link names the macro that was running, the second the template holding its source.
    EXPECT_EQ(run("{% set caller_var = 1 %}{{ m::loose() }}"),
              "ERR Failed to render 't': error while rendering macro `m::loose` | Variable `caller_var` not found in "
              "context while rendering 'macros'");
    EXPECT_EQ(run("{{ m::rec(n=3) }}"), "3210");
    EXPECT_EQ(run("{{ x::m(a=1) }}"),
              "ERR Failed to render 't' | Macro namespace `x` was not found in template `t`. Have you maybe forgotten "
              "to import it, or misspelled it?");
    EXPECT_EQ(run("{{ m::zz() }}"), "ERR Failed to render 't' | Macro `m::zz` not found in template `t`");
    // The calling template defines no macros, yet self reaches the imported one.
    EXPECT_EQ(run("{{ self::m(a=1) }}"), "12");
    // Compares only the beginning, which leaves the depth figure open. The link names the inner
    // call, self::forever, not the outer m::forever.
    EXPECT_TRUE(run("{{ m::forever() }}")
                    .starts_with("ERR Failed to render 't': error while rendering macro `self::forever` | Templates "
                                 "nested too deeply: the "));
}

// The import cycle between a and b has to load without endless work. y prints B and then calls x
// from a, which gives BA.
TEST(EngineCalls, MacroFilesImportingEachOther) {
    EXPECT_EQ(engine_test::render_named({{"a", "{% import \"b\" as b %}{% macro x() %}A{% endmacro x %}"},
                                         {"b", "{% import \"a\" as a %}{% macro y() %}B{{ a::x() }}{% endmacro y %}"},
                                         {"t", "{% import \"b\" as b %}{{ b::y() }}"}},
                                        "t"),
              "BA");
}

}  // namespace
