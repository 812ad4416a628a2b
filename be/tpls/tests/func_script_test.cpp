/*
 * Runs small JavaScript programs through FuncScript, as a template would, and compares the reply
 * with exact text. A table of argument objects goes through the call helper, which flattens a
 * result or an error chain into one string, so values and failures share one expected column. The
 * first and last tests borrow one shared pool of script threads. The heap test builds its own,
 * because it needs a far longer time limit. Folders reach the function through a SharedContext
 * that is filled in before the FuncScript is built.
 */
#include "tpls/vexa/func_script.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "tpls/js/script_threads.hpp"

using base::json::Value;
using tpls::shared_context::SharedContext;
using tpls::vexa::FuncScript;

namespace {

// The pool is a function-local static, so it is built on first use and then reused by later
// callers in this process. 16ull << 20 is 16777216 bytes.
tpls::js::ScriptThreads& small_threads() {
    static tpls::js::ScriptThreads threads(
        2, tpls::js::ScriptLimits{.time = std::chrono::milliseconds(3000), .heap_bytes = 16ull << 20});
    return threads;
}

// Copies each member of the object into an argument list. An error comes back prefixed with "ERR:
// ", so a table row can expect a failure just as it expects JSON text.
std::string call(const FuncScript& fn, const Value& object) {
    ::vexa::Args args;
    for (const auto& [k, v] : object.as_object()) args.set(k, v);
    auto out = fn.call(args);
    return out ? out->dump() : "ERR: " + out.error().display_chain();
}

struct ScriptCase {
    Value args;
    std::string expected;
};

}  // namespace

TEST(FuncScript, ScriptsFilesAndTheirOutcomes) {
    test_support::TempDir dir;
    // The two scripts sit in different places under the data folder: sum.js is found in scripts/
    // by its bare name, calc.js through the folder of the calling template.
    dir.write("local/scripts/sum.js", "args.a + args.b");
    dir.write("local/blog/calc.js", "'calc:' + args.a");
    auto context = std::make_shared<SharedContext>();
    context->custom.data_dir = (dir / "local").string();
    context->tpl_dir = (dir / "templates").string();
    FuncScript fn(context, small_threads());

    // Rows to keep when changing the function: content, __lang and __tpl_path never show up in
    // args; a string file wins over content, while the number 5 as file is passed over. With
    // __tpl_path "blog/x/list.html", "../calc.js" leads to blog/calc.js. 2147483648 is one past
    // the 32-bit range, so it crosses as a double and `| 0` changes it. The row with only an
    // oversized x fails on the argument, before the lack of a script is reported. The endless loop
    // comes late, so that the last row runs after a stopped script.
    const ScriptCase cases[] = {
        {Value::object({{"content", "args.a + 1"}, {"a", 2}}), "3"},
        {Value::object({{"content", "Object.keys(args).length"}}), "0"},
        {Value::object({{"content", "const x = 1;"}}), "null"},
        {Value::object({{"content", "[1, 'a', null, undefined, NaN]"}}), "[1,\"a\",null,null,null]"},
        {Value::object({{"content", "({b: 2, a: 1})"}}), "{\"a\":1,\"b\":2}"},
        {Value::object({{"content", "Object.keys(args)"}, {"__lang", "en"}, {"x", 1}, {"__tpl_path", "a.html"}}),
         "[\"x\"]"},
        {Value::object({{"content", "[args.x, (args.x | 0) === args.x]"}, {"x", 2147483648ll}}),
         "[2147483648.0,false]"},
        {Value::object({{"content", "[args.x, (args.x | 0) === args.x]"}, {"x", -2147483648ll}}), "[-2147483648,true]"},
        {Value::object({{"content", "args.x"}, {"x", 9223372036854775808ull}}),
         "ERR: pass argument to script failed: invalid f64 number format"},
        {Value::object({{"content", "() => 1"}}),
         "ERR: execute script failed: Error: IO Error: unsupport value type: Function, Exception: null"},
        {Value::object({{"content", "Promise.resolve(1)"}}),
         "ERR: execute script failed: Error: IO Error: unsupport value type: Promise, Exception: null"},
        {Value::object({{"content", "throw 42"}}),
         "ERR: execute script failed: Error: JS runtime error, Exception: 42"},
        {Value::object({{"content", "throw 'x'"}}),
         "ERR: execute script failed: Error: JS runtime error, Exception: \"x\""},
        {Value::object({{"content", "console.log(1)"}}),
         "ERR: execute script failed: Error: JS runtime error, Exception: console is not defined, Stack: "
         "\n@eval_script:1:1\n"},
        {Value::object({{"content", "throw new TypeError('bad')"}}),
         "ERR: execute script failed: Error: JS runtime error, Exception: bad, Stack: \n@eval_script:1:7\n"},
        {Value::object({{"file", "sum.js"}, {"content", "1"}, {"a", 1}, {"b", 2}}), "3"},
        {Value::object({{"file", "calc.js"}, {"__tpl_path", "blog/list.html"}, {"a", 5}}), "\"calc:5\""},
        {Value::object({{"file", "../calc.js"}, {"__tpl_path", "blog/x/list.html"}, {"a", 5}}), "\"calc:5\""},
        {Value::object({{"file", "missing.js"}}), "ERR: not found script file: missing.js"},
        {Value::object({{"file", 5}, {"content", "1"}}), "1"},
        {Value::object({{"a", 1}}), "ERR: require js contents or file name"},
        {Value::object({{"x", 9223372036854775808ull}}),
         "ERR: pass argument to script failed: invalid f64 number format"},
        {Value::object({{"content", "for (;;) {}"}}),
         "ERR: execute script failed: script time limit of 3000 ms exceeded"},
        {Value::object({{"content", "'still serving'"}}), "\"still serving\""},
    };
    for (const auto& c : cases) EXPECT_EQ(call(fn, c.args), c.expected) << c.args.dump();
}

TEST(FuncScript, AnAllocationLoopMeetsTheHeapCap) {
    // With 120 seconds allowed, the 8 MiB cap (8ull << 20 = 8388608 bytes) is what ends the loops,
    // even on a slow machine.
    tpls::js::ScriptThreads roomy(1,
                                  tpls::js::ScriptLimits{.time = std::chrono::seconds(120), .heap_bytes = 8ull << 20});
    FuncScript fn(std::make_shared<SharedContext>(), roomy);
    EXPECT_EQ(call(fn, Value::object({{"content", "const a = []; for (;;) a.push({n: a.length, s: [a.length]});"}})),
              "ERR: execute script failed: script heap limit of 8388608 bytes exceeded");
    // Storage beside the collected heap counts too.
    EXPECT_EQ(call(fn, Value::object({{"content", "const a = []; for (;;) a.push(a.length + 0.5);"}})),
              "ERR: execute script failed: script heap limit of 8388608 bytes exceeded");
    // The pool was built with a count of 1, so this call follows two scripts that were stopped at
    // the cap.
    EXPECT_EQ(call(fn, Value::object({{"content", "'still serving'"}})), "\"still serving\"");
}

// A context with neither data_dir nor tpl_dir set gives the same "not found" reply as a missing
// file, not an error about configuration.
TEST(FuncScript, WithoutDataFoldersNoFileIsFound) {
    auto context = std::make_shared<SharedContext>();
    FuncScript fn(context, small_threads());
    EXPECT_EQ(call(fn, Value::object({{"file", "a.js"}})), "ERR: not found script file: a.js");
}
