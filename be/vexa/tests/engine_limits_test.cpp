/*
 * Renders templates that recurse, nest, grow or loop far too much and checks that each ends in an
 * ordinary error instead of a crash or an endless run. The helpers load a set of templates, render
 * one of them with an empty context and turn the outcome into text, either on the test's thread or
 * on one with a small stack. Some tests end only because a limit stops the work, so a broken limit
 * may show up as a hang or a dead process and not as a failed comparison.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <memory>
#include <new>

#include "engine_support.hpp"

namespace {

using engine_test::outcome;
using Templates = std::vector<std::pair<std::string, std::string>>;

// Runs `f` on a thread of its own with a stack of `stack_bytes`.
void on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& f) {
    // Uses pthreads because std::thread offers no way to choose the stack size.
    pthread_attr_t attr;
    // The ASSERT macros return from this helper only, not from the test. The caller then goes on
    // with its output still empty.
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
    pthread_t thread;
    // Has no captures, so it converts to the plain function pointer that pthread_create takes; the
    // work itself arrives through the void pointer.
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // The cast only fits f into the void pointer argument. run casts it back to const, so f is not
    // modified.
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
    // Joining before the return keeps f and whatever it captured by reference alive while the
    // thread runs, and makes its writes visible to the caller.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// All conditions are true, so inner runs once and the result prints just what inner prints. The
// depth alone makes the template costly.
std::string nested_ifs(int depth, std::string_view inner) {
    std::string out;
    for (int i = 0; i < depth; ++i) out += "{% if true %}";
    out += inner;
    for (int i = 0; i < depth; ++i) out += "{% endif %}";
    return out;
}

// Parses and renders on the calling thread. Parse errors get the same ERR prefix as render errors,
// so callers can compare either with one string.
std::string render_with(const Templates& templates, std::string_view name, const vexa::RenderLimits& limits = {}) {
    vexa::Vexa engine;
    // Has to be set before render, which runs under the limits the engine holds.
    engine.limits = limits;
    auto added = engine.add_raw_templates(templates);
    if (!added) return "ERR " + engine_test::chain_of(added.error());
    return outcome(engine.render(name, vexa::Context()));
}

// A registry of `templates`, parsed on the calling thread.
std::unique_ptr<vexa::Vexa> registry_of(const Templates& templates) {
    auto engine = std::make_unique<vexa::Vexa>();
    auto added = engine->add_raw_templates(templates);
    // EXPECT is needed here because ASSERT works only in functions that return void.
    EXPECT_TRUE(added.has_value()) << engine_test::chain_of(added.error());
    return engine;
}

// templates is the set to load and name the one to render; label appears only in failure messages.
struct Hostile {
    std::string label;
    Templates templates;
    std::string name;
};

// None of these recursions has an end condition. The first two put 150 blocks between one call and
// the next, so a few calls already use much stack and counting calls alone would not protect it.
// The third recurses while an argument is still being evaluated, before the outer call can enter
// its body.
std::vector<Hostile> recursion_cases() {
    return {
        {"macro calling itself inside 150 ifs",
         {{"macros", "{% macro m() %}" + nested_ifs(150, "{{ self::m() }}") + "{% endmacro m %}"},
          {"t", "{% import \"macros\" as m %}{{ m::m() }}"}},
         "t"},
        {"template including itself inside 150 ifs", {{"self", nested_ifs(150, "{% include \"self\" %}")}}, "self"},
        {"macro recursing through its argument",
         {{"macros", "{% macro m(n) %}{{ self::m(n=self::m(n=n)) }}{% endmacro m %}"},
          {"t", "{% import \"macros\" as m %}{{ m::m(n=1) }}"}},
         "t"},
    };
}

// Renders every hostile case, each registry parsed here and rendered by `render_on` (which
// runs the render on some thread).
void expect_hostile_recursion_fails(const std::function<void(const std::function<void()>&)>& render_on) {
    for (const auto& c : recursion_cases()) {
        // Parsing stays on the calling thread, since the parser may refuse 150 nested blocks on a
        // small stack and the render would then never be reached.
        auto engine = registry_of(c.templates);
        std::string out;
        // The lambda writes to out by reference, so render_on must not return before the work is
        // done.
        render_on([&] { out = outcome(engine->render(c.name, vexa::Context())); });
        // The first link names the template that was asked for, however deep the failure lies.
        EXPECT_TRUE(out.starts_with("ERR Failed to render '" + c.name + "'")) << c.label << ": " << out.substr(0, 300);
        // Together with the check of the ending this leaves the number of levels open, so the test
        // does not depend on where the limit sits.
        EXPECT_NE(out.find(" | Templates nested too deeply: the "), std::string::npos)
            << c.label << ": " << out.substr(0, 300);
        EXPECT_TRUE(out.ends_with(" levels of tags, expressions and calls")) << c.label << ": " << out.substr(0, 300);
    }
}

TEST(EngineLimits, HostileRecursionFailsOnTheMainThread) {
    expect_hostile_recursion_fails([](const std::function<void()>& render) { render(); });
}

// Overflowing a stack kills the process and cannot be caught as a failed expectation. Getting
// through the cases on 256 KiB is therefore the actual proof.
TEST(EngineLimits, HostileRecursionFailsOnASmallStack) {
    expect_hostile_recursion_fails(
        [](const std::function<void()>& render) { on_thread_with_stack(256 * 1024, render); });
}

// Guards the other side of the depth limit, which must not stop recursion that ends by itself.
TEST(EngineLimits, DeepButFiniteRecursionRenders) {
    Templates templates = {
        {"macros", "{% macro down(n) %}{% if n > 0 %}.{{ self::down(n=n - 1) }}{% endif %}{% endmacro down %}"},
        {"t", "{% import \"macros\" as m %}{{ m::down(n=300) }}|" + nested_ifs(40, "x")},
    };
    // down prints one dot for each n from 300 to 1 and nothing at 0, so 301 nested calls give 300
    // dots.
    std::string expected = std::string(300, '.') + "|x";
    EXPECT_EQ(render_with(templates, "t"), expected);
    // Parsed here and rendered on the small stack: a loop inside 20 blocks has to fit into 256
    // KiB.
    auto engine = registry_of({{"t", nested_ifs(20, "{% for i in [1, 2] %}{{ i }}{% endfor %}")}});
    std::string small;
    on_thread_with_stack(256 * 1024, [&] { small = outcome(engine->render("t", vexa::Context())); });
    EXPECT_EQ(small, "12");
}

// Deep nesting in the source either parses or fails with the parser's own message, on any stack.
TEST(EngineLimits, DeeplyNestedSourcesNeverExhaustTheParsersStack) {
    struct Case {
        std::string label;
        std::string source;
        std::string on_main_thread;  // the output, or empty when the parse is refused there too
    };
    // Loops cost the parser more depth than conditions, so a case of their own is needed.
    const std::string fors = [] {
        std::string s;
        for (int i = 0; i < 300; ++i) s += "{% for i in [1] %}";
        for (int i = 0; i < 300; ++i) s += "{% endfor %}";
        return s;
    }();
    // f is not registered, which does not matter because the source is refused before anything
    // could be called.
    const std::string calls = [] {
        std::string s = "{{ ";
        for (int i = 0; i < 150; ++i) s += "f(a=";
        return s + "1" + std::string(150, ')') + " }}";
    }();
    // The depth that parses depends on the construct: 500 parentheses pass on the main thread,
    // while 400 ifs or 150 nested calls do not.
    const std::vector<Case> cases = {
        {"150 ifs", nested_ifs(150, "x"), "x"},
        {"400 ifs", nested_ifs(400, "x"), ""},
        {"300 fors", fors, ""},
        {"500 parentheses", "{{ " + std::string(500, '(') + "1" + std::string(500, ')') + " }}", "1"},
        {"150 nested calls", calls, ""},
    };
    // Checks the beginning and the end of the message and leaves the text between them open.
    auto refused = [](const std::string& out) {
        return out.starts_with("ERR Failed to parse 't'") &&
               out.ends_with("= the template nests too deeply to be parsed");
    };
    for (const auto& c : cases) {
        std::string main_thread = render_with({{"t", c.source}}, "t");
        if (c.on_main_thread.empty()) {
            EXPECT_TRUE(refused(main_thread)) << c.label << ": " << main_thread.substr(0, 300);
        } else {
            EXPECT_EQ(main_thread, c.on_main_thread) << c.label;
        }
        std::string small;
        // Here the parse runs on the small stack as well, unlike in the recursion tests.
        on_thread_with_stack(256 * 1024, [&] { small = render_with({{"t", c.source}}, "t"); });
        // How much fits depends on the stack, so the right output and a clean refusal both count.
        // A crash or any other text does not.
        EXPECT_TRUE(small == c.on_main_thread || refused(small)) << c.label << ": " << small.substr(0, 300);
    }
}

// expected is the complete output and is compared exactly.
struct Runaway {
    std::string label;
    std::string tpl;
    std::string expected;
};

// Each case gets an engine of its own, so one failure cannot influence the next.
void expect_runaways_fail(const std::vector<Runaway>& cases, const vexa::RenderLimits& limits) {
    for (const auto& c : cases) {
        EXPECT_EQ(render_with({{"t", c.tpl}}, "t", limits), c.expected) << c.label;
    }
}

// set_global carries s from one pass to the next, and its length doubles each time: 1, 2, 4 and so
// on. The 64 passes would end at 2^64 bytes, so a limit has to stop them early.
const std::string doubling_text =
    "{% set_global s = \"x\" %}{% for i in range(end=64) %}{% set_global s = s ~ s %}{% endfor %}";

// The default of 67108864 bytes is 2^26, so the text reaches it after 26 passes and the next
// doubling fails.
TEST(EngineLimits, RunawayRendersEndWithTheDefaultLimit) {
    expect_runaways_fail(
        {{"doubling text", doubling_text,
          "ERR Failed to render 't' | Template built a value larger than the limit of 67108864 bytes"}},
        {});
}

TEST(EngineLimits, RunawayRendersEndWithTheirLimit) {
    // 1 << 20 is 1048576 bytes, the figure in the messages below. The step budget keeps its
    // default, so the size limits must strike first.
    const vexa::RenderLimits limits{.max_output_bytes = 1 << 20, .max_value_bytes = 1 << 20};
    // No call link appears here because the text grows through an operator and not through a
    // filter.
    const std::string value =
        "ERR Failed to render 't' | Template built a value larger than the limit of 1048576 bytes";
    // The cases grow in different ways. concat and replace double their value, and join goes from
    // length n to 3n + 4, so 1, 7, 25. The nesting array gains one level per pass and stays small
    // in bytes, so it is caught by the depth of 128 and not by size. The printing loops build no
    // large value and run into the output limit instead.
    expect_runaways_fail(
        {
            {"doubling text", doubling_text, value},
            {"doubling array",
             "{% set_global a = [\"xxxxxxxx\"] %}{% for i in range(end=64) %}{% set_global a = a | concat(with=a) "
             "%}{% endfor %}",
             "ERR Failed to render 't' | Filter call 'concat' failed | Template built a value larger than the limit "
             "of 1048576 bytes"},
            {"nesting array",
             "{% set_global a = [] %}{% for i in range(end=1000) %}{% set_global a = [a] %}{% endfor %}",
             "ERR Failed to render 't' | Template built a value nested deeper than 128 levels"},
            {"growing replace",
             "{% set_global s = \"xxxxxxxxxxxxxxxx\" %}{% for i in range(end=64) %}{% set_global s = s | "
             "replace(from=\"x\", to=\"xx\") %}{% endfor %}",
             "ERR Failed to render 't' | Filter call 'replace' failed | Template built a value larger than the limit "
             "of 1048576 bytes"},
            {"joining with a growing separator",
             "{% set_global s = \"x\" %}{% for i in range(end=64) %}{% set_global s = range(end=4) | join(sep=s) "
             "%}{% endfor %}",
             "ERR Failed to render 't' | Filter call 'join' failed | Template built a value larger than the limit of "
             "1048576 bytes"},
            {"nested loops printing text",
             "{% for i in range(end=10000) %}{% for j in range(end=10000) %}some text {{ j }} {% endfor %}{% "
             "endfor %}",
             "ERR Failed to render 't' | Rendered output exceeds the limit of 1048576 bytes"},
        },
        limits);
}

// Custom limits apply to printed output and to built values separately, and each message states
// the figure that was set.
TEST(EngineLimits, HostSetsTheLimits) {
    vexa::RenderLimits limits;
    limits.max_output_bytes = 10000;
    limits.max_value_bytes = 1000;
    // Ten elements keep the counts easy to follow: four nested loops make 10000 passes of 10
    // bytes, ten times the allowed output.
    const std::string ten = "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]";
    const std::string value = "Template built a value larger than the limit of 1000 bytes";
    // The text passes 1000 bytes at the seventh doubling, 10 * 2^7 = 1280. The split source is
    // only 39 characters long, so the size of an array must include a cost per element besides the
    // text. The filter section collects 100 * 11 = 1100 bytes, which count as a value although
    // they are below the output limit.
    expect_runaways_fail(
        {
            {"output",
             "{% for a in " + ten + " %}{% for b in " + ten + " %}{% for c in " + ten + " %}{% for d in " + ten +
                 " %}0123456789{% endfor %}{% endfor %}{% endfor %}{% endfor %}",
             "ERR Failed to render 't' | Rendered output exceeds the limit of 10000 bytes"},
            {"text",
             "{% set_global s = \"0123456789\" %}{% for i in " + ten + " %}{% set_global s = s ~ s %}{% endfor %}",
             "ERR Failed to render 't' | " + value},
            {"split", "{{ \"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t\" | split(pat=\",\") | length }}",
             "ERR Failed to render 't' | Filter call 'split' failed | " + value},
            {"filter section",
             "{% filter upper %}{% for a in " + ten + " %}{% for b in " + ten +
                 " %}xxxxxxxxxxx{% endfor %}{% endfor %}{% endfilter %}",
             "ERR Failed to render 't' | Filter call 'upper' failed | " + value},
        },
        limits);
    // Under the same limits a joined text of 20 bytes still renders.
    EXPECT_EQ(render_with({{"t", "{{ \"0123456789\" ~ \"0123456789\" }}"}}, "t", limits), "01234567890123456789");
}

// The steps a budget failure reports, or 0 when `out` is not that failure of `tpl` in `at`.
std::uint64_t budget_failure_steps(const std::string& out, const std::string& tpl, const std::string& at) {
    // The two names can differ: tpl is the template that was rendered, at is the one whose code
    // was running when the budget ran out.
    const std::string head = "ERR Failed to render '" + tpl + "'";
    const std::string budget = "render budget exceeded in '" + at + "' after ";
    const auto start = out.find(budget);
    // Returning 0 is enough to signal a mismatch, because the callers demand a count above some
    // bound.
    if (!out.starts_with(head) || start == std::string::npos || !out.ends_with(" steps")) return 0;
    // The 6 is the length of " steps", so the text left over is what stands between the fixed
    // parts, for example 100001.
    const std::string count = out.substr(start + budget.size(), out.size() - 6 - start - budget.size());
    // Digits alone are let through, which keeps stoull from throwing on other text.
    if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoull(count);
}

// Each range has exactly the 1000000 values that range allows, so the loops start and would make
// 10^12 empty passes.
const std::string nested_ranges =
    "{% for i in range(end=1000000) %}{% for j in range(end=1000000) %}{% endfor %}{% endfor %}";

TEST(EngineLimits, EndlessLoopsSpendTheDefaultBudget) {
    const std::string out = render_with({{"t", nested_ranges}}, "t");
    // The failure comes once the count has passed the budget, so the reported number is greater
    // than max_steps and not equal to it.
    EXPECT_GT(budget_failure_steps(out, "t", "t"), vexa::RenderLimits{}.max_steps) << out;
}

// Work must be counted wherever it runs: in empty loops, filter calls, macros and included
// templates. The message names the place that spent the budget, while the failed render is still
// that of t.
TEST(EngineLimits, EndlessWorkSpendsTheBudgetWhereItRuns) {
    const vexa::RenderLimits limits{.max_steps = 100000};
    // Prints nothing and builds no growing value, so of the limits tested here just the budget or
    // processor time can end its 10^10 passes.
    const std::string spin = "{% for i in range(end=100000) %}{% for j in range(end=100000) %}{% endfor %}{% endfor %}";
    // In the case with default, the macro runs inside a condition that treats a missing variable
    // as false; the budget error must come through and not be taken for a false condition. The
    // last case builds 10 * 2^20 = 10485760 bytes of text, then starts a loop over it again and
    // again and leaves at the first character.
    struct Case {
        std::string label;
        Templates templates;
        std::string at;  // the template whose work spent the budget
    } cases[] = {
        {"loops printing text",
         {{"t", "{% for i in range(end=100000) %}{% for j in range(end=100000) %}x{% endfor %}{% endfor %}"}},
         "t"},
        {"loops printing nothing", {{"t", spin}}, "t"},
        {"loops of calls",
         {{"t",
           "{% for i in range(end=100000) %}{% for j in range(end=100000) %}{% set x = j | upper %}{% endfor %}{% "
           "endfor %}"}},
         "t"},
        {"a macro",
         {{"m", "{% macro spin() %}" + spin + "{% endmacro spin %}"}, {"t", "{% import \"m\" as m %}{{ m::spin() }}"}},
         "m"},
        {"an included template", {{"inc", spin}, {"t", "a{% include \"inc\" %}b"}}, "inc"},
        {"a failure the condition drops",
         {{"m", "{% macro spin() %}" + spin + "{% endmacro spin %}"},
          {"t", "{% import \"m\" as m %}{% if missing | default(value=m::spin()) %}yes{% endif %}"}},
         "m"},
        {"a loop over a long text",
         {{"t",
           "{% set_global s = \"0123456789\" %}{% for i in range(end=20) %}{% set_global s = s ~ s %}{% endfor %}"
           "{% for i in range(end=100000) %}{% for c in s %}{% break %}{% endfor %}{% endfor %}"}},
         "t"},
    };
    for (const auto& c : cases) {
        const std::string out = render_with(c.templates, "t", limits);
        EXPECT_GT(budget_failure_steps(out, "t", c.at), limits.max_steps) << c.label << ": " << out.substr(0, 300);
    }
}

TEST(EngineLimits, ProcessorTimeEndsWorkTheStepsAllow) {
    // A budget of 2^62 steps is out of reach, which leaves one millisecond of processor time as
    // the limit that ends the render.
    const vexa::RenderLimits limits{.max_steps = std::uint64_t{1} << 62, .max_cpu_time = std::chrono::milliseconds(1)};
    const std::string out = render_with({{"t", nested_ranges}}, "t", limits);
    // How many steps fit into that time depends on the machine, so any count above zero passes.
    // The message has the same form as for spent steps.
    EXPECT_GT(budget_failure_steps(out, "t", "t"), 0u) << out;
}

// Ten passes with two filters each stay within 1000 steps, so the budget leaves the output
// unchanged.
TEST(EngineLimits, ABudgetLargeEnoughRendersInFull) {
    const vexa::RenderLimits limits{.max_steps = 1000};
    EXPECT_EQ(render_with({{"t", "{% for i in range(end=10) %}{{ i | as_str | upper }}{% endfor %}."}}, "t", limits),
              "0123456789.");
}

TEST(EngineLimits, AnExhaustedMemoryIsARenderError) {
    vexa::Vexa engine;
    // Throws the exception that a failed allocation would raise, which tests the path without
    // using up real memory. The engine has to catch it, as nothing here does.
    engine.register_filter("hog", [](const base::json::Value&, const vexa::Args&) -> vexa::Result<base::json::Value> {
        throw std::bad_alloc();
    });
    ASSERT_TRUE(engine.add_raw_template("t", "a{{ 1 | hog }}"));
    // The result is one plain message without template or filter links, and the "a" printed before
    // the failure is not returned.
    EXPECT_EQ(outcome(engine.render("t", vexa::Context())), "ERR Render of 't' ran out of memory");
}

}  // namespace
