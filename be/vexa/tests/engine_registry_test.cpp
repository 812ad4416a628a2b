/*
 * Checks what an engine holds after templates, filters, functions and testers are added, copied or
 * merged, and the wording of its errors. The tests look into the engine's templates and filters
 * directly, then render to confirm that the stored entries behave as expected.
 * engine_test::outcome turns a render result into text, with ERR in front of a failure, so both
 * can be compared as strings. Contexts, value text and error chains are tested without an engine.
 * The last test attaches a read log to a context and checks which calls a render reports to it.
 */
#include <gtest/gtest.h>

#include "engine_support.hpp"
#include "template_tree.hpp"
#include "vexa/builtins/filters/common.hpp"

namespace {

using base::json::Value;
using engine_test::chain_of;
using engine_test::context_of;
using engine_test::render_named;

// A parse failure has two layers: the outer text names the template, and source() holds the cause.
// The name must be absent from templates afterwards, so that a failed add leaves nothing to
// render.
TEST(EngineRegistry, ParseFailuresLeaveTheRegistryUnchanged) {
    vexa::Vexa engine;
    auto r = engine.add_raw_template("bad", "{{ ");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Failed to parse 'bad'");
    ASSERT_NE(r.error().source(), nullptr);
    EXPECT_FALSE(engine.templates.contains("bad"));
}

// Covers two failures that depend on the parent's name and not on syntax. A template that extends
// itself is the shortest possible cycle, and its error lists a chain of one name.
TEST(EngineRegistry, InheritanceChains) {
    vexa::Vexa engine;
    auto self = engine.add_raw_template("a", "{% extends \"a\" %}");
    ASSERT_FALSE(self);
    EXPECT_EQ(self.error().kind(), vexa::ErrorKind::CircularExtend);
    EXPECT_EQ(self.error().to_string(), "Circular extend detected for template 'a'. Inheritance chain: `[\"a\"]`");

    vexa::Vexa parents;
    // Unlike a parse failure, a missing parent leaves the child registered. The add reports an
    // error, yet once base is added the child renders as [C] without being added again.
    auto missing = parents.add_raw_template("child", "{% extends \"base\" %}{% block b %}C{% endblock b %}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(),
              "Template 'child' is inheriting from 'base', which doesn't exist or isn't loaded.");
    EXPECT_EQ(missing.error().source(), nullptr);
    ASSERT_TRUE(parents.add_raw_template("base", "[{% block b %}B{% endblock b %}]"));
    EXPECT_EQ(engine_test::outcome(parents.render("child", {})), "[C]");
    // Adding base also completes the child's ancestor list, although that call did not name the
    // child.
    EXPECT_EQ(parents.templates.at("child").ancestors, std::vector<std::string>{"base"});
}

// The chain from a runs b, c, b and never comes back to a. A check that compared each parent with
// the starting template alone would walk this loop without end, so a repeat anywhere in the chain
// has to count as circular.
TEST(EngineRegistry, CycleNotThroughTheStartEnds) {
    vexa::Vexa engine;
    // The three go in together so that each parent is present when the chains are checked. Added
    // singly, a would fail because b is missing, and the cycle would not be reached.
    auto r = engine.add_raw_templates(std::vector<std::pair<std::string, std::string>>{
        {"a", "{% extends \"b\" %}"}, {"b", "{% extends \"c\" %}"}, {"c", "{% extends \"b\" %}"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), vexa::ErrorKind::CircularExtend);
}

// A block chain lists the definitions of one block from the template itself up through its
// ancestors. Here p extends g without defining x, so it gets no entry and the chain for c is c,
// then g.
TEST(EngineRegistry, BlockChainSkipsParentsWithoutTheBlock) {
    vexa::Vexa engine;
    ASSERT_TRUE(engine.add_raw_templates(
        std::vector<std::pair<std::string, std::string>>{{"g", "{% block x %}G{% endblock x %}"},
                                                         {"p", "{% extends \"g\" %}"},
                                                         {"c", "{% extends \"p\" %}{% block x %}C{% endblock x %}"}}));
    const auto& chain = engine.templates.at("c").block_chain->by_block.at("x");
    // This must stop the test on a mismatch, because the next lines index entries 0 and 1 and a
    // shorter chain would be read out of bounds.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].first, "c");
    EXPECT_EQ(chain[1].first, "g");
}

// Template::create works on one source without an engine, so these checks concern the template's
// own content. A block name may not be repeated even when the second block is nested inside the
// first.
TEST(EngineRegistry, TemplateFacts) {
    auto dup_block =
        vexa::Template::create("t", std::nullopt, "{% block a %}{% block a %}{% endblock a %}{% endblock a %}");
    ASSERT_FALSE(dup_block);
    EXPECT_EQ(dup_block.error().to_string(), "Block `a` is duplicated");
    auto dup_macro =
        vexa::Template::create("t", std::nullopt, "{% macro m() %}{% endmacro m %}{% macro m() %}{% endmacro m %}");
    ASSERT_FALSE(dup_macro);
    EXPECT_EQ(dup_macro.error().to_string(), "Macro `m` is duplicated");
    // Blocks inside the branches of an if are not collected in tree->blocks. That is why the same
    // name in both branches is no duplicate, and why the map is empty although the source contains
    // two blocks.
    auto branches = vexa::Template::create(
        "t", std::nullopt, "{% if a %}{% block b %}{% endblock b %}{% else %}{% block b %}{% endblock b %}{% endif %}");
    ASSERT_TRUE(branches);
    EXPECT_TRUE(branches->tree->blocks.empty());
    // Importing one file under two aliases keeps both entries. The target m exists nowhere here,
    // and create still succeeds, whereas adding to an engine checks that imported files are
    // present.
    auto imports = vexa::Template::create("t", std::nullopt, "{% import \"m\" as a %}{% import \"m\" as b %}");
    ASSERT_TRUE(imports);
    EXPECT_EQ(imports->macro_imports.size(), 2u);
    auto empty = vexa::Template::create("t", std::nullopt, "");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->tree->nodes.empty());
    EXPECT_FALSE(empty->parent);
}

// Import targets are checked when the template is added, so a missing macro file is reported
// before any render.
TEST(EngineRegistry, MacroImportsAreChecked) {
    vexa::Vexa engine;
    auto r = engine.add_raw_template("t", "{% import \"m.html\" as m %}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Template `t` loads macros from `m.html` which isn't present in Vexa");
}

// When both engines have an entry of the same name, the receiver's wins; names it lacks are taken
// over. The test covers templates and filters, each with one clash and one new name.
TEST(EngineRegistry, ExtendKeepsOwnEntries) {
    vexa::Vexa mine, other;
    ASSERT_TRUE(mine.add_raw_template("shared", "mine"));
    ASSERT_TRUE(other.add_raw_template("shared", "other"));
    ASSERT_TRUE(other.add_raw_template("extra", "extra"));
    // Taken before the merge, so that the later comparison can tell whether the built-in entry was
    // replaced by the other engine's version, which returns X.
    auto own_upper = mine.filters.at("upper");
    other.register_filter("upper", [](const Value&, const vexa::Args&) -> vexa::Result<Value> { return Value("X"); });
    other.register_filter("shout", [](const Value&, const vexa::Args&) -> vexa::Result<Value> { return Value("!"); });
    ASSERT_TRUE(mine.extend(other));
    EXPECT_EQ(engine_test::outcome(mine.render("shared", {})), "mine");
    EXPECT_EQ(engine_test::outcome(mine.render("extra", {})), "extra");
    EXPECT_EQ(mine.filters.at("upper"), own_upper);
    EXPECT_TRUE(mine.filters.contains("shout"));
}

// Functions and filters have separate names: registering a function called date leaves the date
// filter working. Registering a filter under that name does replace the built-in one.
TEST(EngineRegistry, OverridesAndClones) {
    vexa::Vexa engine;
    engine.register_function("date", [](const vexa::Args&) -> vexa::Result<Value> { return Value("fn"); });
    EXPECT_EQ(engine_test::outcome(engine.render_str("{{ 0 | date }}", {})), "1970-01-01");
    // The wrapper calls the built-in by its C++ name. Going through the registry would find the
    // wrapper itself and recurse. A failed result is returned unchanged, because r holds no value
    // to read in that case.
    engine.register_filter("date", [](const Value& v, const vexa::Args& args) -> vexa::Result<Value> {
        auto r = vexa::builtins::filters::common::date(v, args);
        if (!r) return r;
        return Value("on " + r->as_string());
    });
    EXPECT_EQ(engine_test::outcome(engine.render_str("{{ 0 | date }}", {})), "on 1970-01-01");
    // A copied engine has its own template map, so an addition to the copy does not show in the
    // original. The filter entries still compare equal after the copy.
    vexa::Vexa copy = engine;
    ASSERT_TRUE(copy.add_raw_template("only-copy", "x"));
    EXPECT_FALSE(engine.templates.contains("only-copy"));
    EXPECT_EQ(copy.filters.at("date"), engine.filters.at("date"));
}

// render_str registers its source under a fixed temporary name. That entry must be gone after a
// successful render and also after one that fails on the missing variable x.
TEST(EngineRegistry, RenderStrCleansUp) {
    vexa::Vexa engine;
    EXPECT_EQ(engine_test::outcome(engine.render_str("a", {})), "a");
    EXPECT_FALSE(engine.templates.contains("__vexa_one_off"));
    EXPECT_FALSE(engine.render_str("{{ x }}", {}));
    EXPECT_FALSE(engine.templates.contains("__vexa_one_off"));
    EXPECT_EQ(engine_test::outcome(engine.render("nope", {})), "ERR Template 'nope' not found");
}

// The outer message depends on where rendering stopped: in the child's own block, in a block taken
// from the parent, or in parent text outside the blocks. The inner message names page.html, the
// template asked for, in all three cases.
TEST(EngineRegistry, ErrorLocations) {
    std::vector<std::pair<std::string, std::string>> tpls = {
        {"base.html",
         "{{ before }}{% block own %}{% endblock own %}{% block parent_only %}{{ p }}{% endblock parent_only %}"},
    };
    // Works on a copy of the base list, so each call starts with base.html alone and adds its own
    // page.html.
    auto run = [&](const std::string& child, const std::string& ctx) {
        auto all = tpls;
        all.emplace_back("page.html", child);
        return render_named(all, "page.html", ctx);
    };
    const char* vars = R"({"before": 1, "p": 1})";
    EXPECT_EQ(run("{% extends \"base.html\" %}{% block own %}{{ x }}{% endblock own %}", vars),
              "ERR Failed to render 'page.html' | Variable `x` not found in context while rendering 'page.html'");
    // The value for before is supplied so that rendering gets past the parent's opening text and
    // stops at p inside parent_only. The next check leaves it out, which moves the failure outside
    // the blocks and makes the message name base.html.
    EXPECT_EQ(run("{% extends \"base.html\" %}", R"({"before": 1})"),
              "ERR Failed to render 'page.html' (error happened in a parent template) | Variable `p` not found in "
              "context while rendering 'page.html'");
    EXPECT_EQ(run("{% extends \"base.html\" %}", "{}"),
              "ERR Failed to render 'page.html' (error happened in 'base.html'). | Variable `before` not found in "
              "context while rendering 'page.html'");
}

// A second insert under an existing key replaces the value, so a ends as 4. The dump is sorted by
// key and not by insertion, and the underscore sorts before lowercase letters.
TEST(EngineContext, ValuesAndPointers) {
    vexa::Context ctx;
    ctx.insert("b", 1);
    ctx.insert("a", 2);
    ctx.insert("__x", 3);
    ctx.insert("a", 4);
    EXPECT_EQ(ctx.to_json().dump(), "{\"__x\":3,\"a\":4,\"b\":1}");
    auto bad = vexa::Context::from_value(Value::array());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), "Creating a Context from a Value/Serialize requires it being a JSON object");
    // Dots become slashes and leading slashes collapse into one. A quoted part stays whole, so the
    // dot in "b.c" is kept. An empty part survives between plain names, as in /a//b, but not
    // before a quoted one. Tildes and inner slashes are copied without escaping.
    for (const auto& [path, pointer] : std::vector<std::pair<std::string, std::string>>{{"a.b.0", "/a/b/0"},
                                                                                        {"/a.b", "/a/b"},
                                                                                        {"//a.b", "/a/b"},
                                                                                        {"", "/"},
                                                                                        {"a..b", "/a//b"},
                                                                                        {"a.\"b.c\".d", "/a/b.c/d"},
                                                                                        {"a..\"b\"", "/a/b"},
                                                                                        {"a.b~c/d", "/a/b~c/d"}}) {
        EXPECT_EQ(vexa::get_json_pointer(path), pointer) << path;
    }
}

// Numbers print without a needless fraction or an exponent, so 1.0 gives 1 and 1e21 is written out
// in full. Inside arrays, null leaves an empty place and an object shows as [object] whatever it
// contains.
TEST(EngineContext, ValueOutput) {
    EXPECT_EQ(vexa::value_text(Value(1.0)), "1");
    EXPECT_EQ(vexa::value_text(Value(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(vexa::value_text(Value(-5)), "-5");
    EXPECT_EQ(vexa::value_text(Value(2.5)), "2.5");
    EXPECT_EQ(vexa::value_text(Value(1e21)), "1000000000000000000000");
    EXPECT_EQ(vexa::value_text(Value::array({Value::object(), Value::array({true, nullptr})})), "[[object], [true, ]]");
    EXPECT_EQ(vexa::value_text(Value::array({nullptr, 1})), "[, 1]");
    // Each input character is escaped once, so the ampersands of the produced entities are not
    // escaped again. Multi-byte characters pass through unchanged.
    EXPECT_EQ(vexa::escape_html("&<>\"'/x"), "&amp;&lt;&gt;&quot;&#x27;&#x2F;x");
    EXPECT_EQ(vexa::escape_html("\u00e9/\u00e8"), "\u00e9&#x2F;\u00e8");
}

// An error is a message with an optional source, and to_string gives the outer message alone. The
// full chain shows through display_chain, chain_texts or debug.
TEST(EngineErrors, TextsAndChains) {
    EXPECT_EQ(vexa::Error::msg("").to_string(), "");
    auto filter_error = vexa::Error::call_filter("upper", vexa::Error("inner"));
    EXPECT_EQ(filter_error.to_string(), "Filter call 'upper' failed");
    EXPECT_EQ(filter_error.source()->to_string(), "inner");
    // Building a message from another error copies its text and drops its source, so the inner
    // cause is lost here, unlike with chain.
    auto flattened = vexa::Error::msg(filter_error);
    EXPECT_EQ(flattened.to_string(), "Filter call 'upper' failed");
    EXPECT_EQ(flattened.source(), nullptr);
    // Names in the chain are quoted and escaped: the second one is b followed by a quote and a
    // backslash, and each of those gains a backslash in the output.
    EXPECT_EQ(vexa::Error::circular_extend("a", {"a", "b\"\\"}).to_string(),
              "Circular extend detected for template 'a'. Inheritance chain: `[\"a\", \"b\\\"\\\\\"]`");
    EXPECT_EQ(vexa::Error::io_error(std::make_error_code(std::errc::broken_pipe)).chain_texts().size(), 2u);
    EXPECT_EQ(vexa::Error::chain("outer", vexa::Error("inner")).debug(),
              "Error { kind: Msg(\"outer\"), source: Some(Error { kind: Msg(\"inner\"), source: None }) }");
    EXPECT_EQ(vexa::Error::missing_parent("c", "p").debug(),
              "Error { kind: MissingParent { current: \"c\", parent: \"p\" }, source: None }");
    // Converting to the base error type and back must keep both levels, in order.
    auto base_error = vexa::Error::chain("outer", vexa::Error("inner")).to_base();
    EXPECT_EQ(base_error.display_chain(), "outer: inner");
    EXPECT_EQ(vexa::Error::from_base(base_error).display_chain(), "outer: inner");
}

}  // namespace

namespace {

// The calls a render tells its context's read log of.
class CallsTold final : public vexa::ReadLog {
public:
    // Appends each name with a trailing space, so the text keeps order and repeats. Expected
    // strings must therefore end in a space.
    void unlogged(std::string_view call) override { told += std::string(call) + " "; }
    std::string told;
};

}  // namespace

// Plainly registered functions, filters and testers are reported once per call, including a filter
// applied as a section. The built-ins in the first row are not reported.
TEST(EngineRegistry, ARenderTellsItsReadLogOfEveryCallThatDoesNotLogItsReads) {
    vexa::Vexa engine;
    auto answer = [](const vexa::Args&) -> vexa::Result<Value> { return Value("x"); };
    auto same = [](const Value& value, const vexa::Args&) -> vexa::Result<Value> { return value; };
    auto yes = [](const Value*, std::span<const Value>) -> vexa::Result<bool> { return true; };
    engine.register_function("site_data", answer);
    // The same function as site_data, but the true passed to make_function marks it as one that
    // logs its own reads, so the render stays silent about it.
    engine.register_function("logged_data", vexa::make_function(answer, true));
    engine.register_filter("site_filter", same);
    engine.register_tester("site_test", yes);
    const std::vector<std::pair<std::string, std::string>> cases{
        {"{% set r = range(end=2) %}{{ r | length }}{{ \"a\" | upper }}{% if r is iterable %}i{% endif %}", ""},
        {"{{ logged_data() }}", ""},
        {"{{ site_data() }}{{ site_data() }}", "site_data site_data "},
        {"{{ \"a\" | site_filter }}{% filter site_filter %}b{% endfilter %}", "site_filter site_filter "},
        {"{% set n = 1 %}{% if n is site_test %}t{% endif %}", "site_test "},
    };
    for (const auto& [source, told] : cases) {
        auto added = engine.add_raw_template("t", source);
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a successful result.
        ASSERT_TRUE(added) << source << added.error().to_string();
        // A new log for each case keeps names from earlier cases out of the comparison. The test
        // holds its own shared pointer and can read the log after the render.
        auto log = std::make_shared<CallsTold>();
        vexa::Context context;
        context.set_read_log(log);
        EXPECT_TRUE(engine.render("t", context)) << source;
        EXPECT_EQ(log->told, told) << source;
    }
}
