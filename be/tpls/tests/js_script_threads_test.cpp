/*
 * Exercises ScriptThreads directly, beneath the template function: a source text and a JSON
 * argument object go in, and a JSON value or a typed failure comes out. The tests pin how values
 * cross in both directions, the exact wording of failures, and that a script stopped by a limit
 * leaves the pool usable. Most calls go through the run helper and one shared pool, while the heap
 * tests build pools with long time limits. The last test calls from several threads at once.
 */
#include "tpls/js/script_threads.hpp"

#include <gtest/gtest.h>

#include "base/json/reader.hpp"

using tpls::js::FreshScript;
using tpls::js::ScriptFailure;
using tpls::js::ScriptLimits;
using tpls::js::ScriptThreads;

namespace {

// For literals known to parse; value() is taken without a check, so malformed text ends the test
// with an error.
base::json::Value json(std::string_view text) { return base::json::parse(text).value(); }

// One pool serves the tests that call run, so a thread left broken by one test would show up in a
// later one.
ScriptThreads& threads() {
    static ScriptThreads t(2, ScriptLimits{.time = std::chrono::milliseconds(3000), .heap_bytes = 16ull << 20});
    return t;
}

// The name "eval_script" is what appears in the expected stack lines, as in "@eval_script:1:7".
// Source and arguments are moved into the request.
tpls::js::ScriptResult run(std::string source, base::json::Value args = base::json::Value::object()) {
    return threads().run_fresh(FreshScript{std::move(source), "eval_script", std::move(args)});
}

}  // namespace

TEST(ScriptThreads, CompletionValuesAsJson) {
    // The less obvious rows: object keys come out in byte order, so "10" stands before "2". 2 **
    // 53 is past the 32-bit range and prints as a double, while 10n prints as an integer. A BigInt
    // keeps its low 64 bits, so 2n ** 64n + 5n gives 5. A hole in an array becomes null, a
    // non-enumerable property is included and a symbol key is not. A lone surrogate turns into
    // U+FFFD, the bytes EF BF BD. The promise row gives false because `done` is evaluated before
    // the callback runs.
    const std::pair<const char*, const char*> cases[] = {
        {"args.a + 1", "3"},
        {"const x = 1;", "null"},
        {"[1, 'a', null, undefined, NaN]", "[1,\"a\",null,null,null]"},
        {"({b: 2, a: 1})", "{\"a\":1,\"b\":2}"},
        {"({b: 1, a: 2, 10: 3, 2: 4})", "{\"10\":3,\"2\":4,\"a\":2,\"b\":1}"},
        {"2 ** 53", "9007199254740992.0"},
        {"1.5", "1.5"},
        {"-(2 ** 31)", "-2147483648"},
        {"10n", "10"},
        {"-1n", "-1"},
        {"2n ** 64n + 5n", "5"},
        {"[1, , 3]", "[1,null,3]"},
        {"new Date(0)", "{}"},
        {"/x/g", "{\"lastIndex\":0}"},
        {"new Uint8Array([1, 2])", "{\"0\":1,\"1\":2}"},
        {"const o = {}; Object.defineProperty(o, 'x', {value: 1}); o[Symbol('s')] = 2; o", "{\"x\":1}"},
        {"'\\ud800x'", "\"\xef\xbf\xbdx\""},
        {"typeof console", "\"undefined\""},
        {"let done = false; Promise.resolve().then(() => { done = true; }); done", "false"},
    };
    for (const auto& [source, expected] : cases) {
        auto result = run(source, json("{\"a\": 2}"));
        // ASSERT rather than EXPECT, since the next line dereferences the result.
        ASSERT_TRUE(result.has_value()) << source << ": " << result.error().text;
        EXPECT_EQ(result->dump(), expected) << source;
    }
}

TEST(ScriptThreads, ArgumentsCrossAsNumbersOfTheirSize) {
    // An integral value that fits 32 bits arrives as an integer: 5.0 prints as 5, and -0.0 loses
    // its sign. 2147483648 does not fit, so `args.x | 0` wraps to -2147483648 and the comparison
    // is false. The object row is false because Number.isInteger rejects it.
    const std::pair<const char*, const char*> cases[] = {
        {"{\"x\": 2147483648}", "[2147483648.0,false]"},
        {"{\"x\": -2147483648}", "[-2147483648,true]"},
        {"{\"x\": 5.0}", "[5,true]"},
        {"{\"x\": -0.0}", "[0,true]"},
        {"{\"x\": {\"b\": 1, \"a\": 2}}", "[{\"a\":2,\"b\":1},false]"},
    };
    for (const auto& [args, expected] : cases) {
        // The second element is true only for a whole number in the 32-bit range that is not
        // negative zero.
        auto result =
            run("[args.x, Number.isInteger(args.x) && (args.x | 0) === args.x && !Object.is(args.x, -0)]", json(args));
        ASSERT_TRUE(result.has_value()) << args << ": " << result.error().text;
        EXPECT_EQ(result->dump(), expected) << args;
    }
    // Object members reach the script in sorted order, not in the order of the JSON text.
    auto keys = run("Object.keys(args.o)", json("{\"o\": {\"b\": 1, \"a\": 2}}"));
    EXPECT_EQ(keys->dump(), "[\"a\",\"b\"]");
    // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds. It is refused as
    // PassArguments, a kind apart from the failures of a running script.
    auto big = run("args.x", json("{\"x\": 9223372036854775808}"));
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error().kind, ScriptFailure::Kind::PassArguments);
    EXPECT_EQ(big.error().text, "invalid f64 number format");
    // A "__proto__" member acts as an assignment to the prototype: null makes the object
    // prototype-less, and the name is absent from its own keys.
    auto proto = run("[Object.getPrototypeOf(args.o) === null, Object.keys(args.o)]",
                     json("{\"o\": {\"__proto__\": null, \"k\": 1}}"));
    EXPECT_EQ(proto->dump(), "[true,[\"k\"]]");
}

TEST(ScriptThreads, FailuresGiveTheirText) {
    struct Case {
        const char* source;
        // Compared as a prefix, because stack lines may follow the text.
        const char* text_start;
    };
    // Two families: "IO Error" rows ran to the end but gave a value that cannot become JSON, hence
    // "Exception: null", and "JS runtime error" rows threw or did not parse. Thrown values are
    // printed as JSON, so a string keeps its quotes, while an Error object gives its message and
    // stack. In "throw new TypeError('bad')" the `new` stands in column 7. An object holding
    // itself is stopped by the depth limit of 200.
    const Case cases[] = {
        {"() => 1", "Error: IO Error: unsupport value type: Function, Exception: null"},
        {"(function f() {})", "Error: IO Error: unsupport value type: Constructor, Exception: null"},
        {"class A {}; A", "Error: IO Error: unsupport value type: Constructor, Exception: null"},
        {"Promise.resolve(1)", "Error: IO Error: unsupport value type: Promise, Exception: null"},
        {"[new Error('x')]", "Error: IO Error: unsupport value type: Exception, Exception: null"},
        {"({p: new Proxy({}, {})})", "Error: IO Error: unsupport value type: Proxy, Exception: null"},
        {"Symbol('s')", "Error: IO Error: unsupport value type: Symbol, Exception: null"},
        {"throw 42", "Error: JS runtime error, Exception: 42"},
        {"throw 'no'", "Error: JS runtime error, Exception: \"no\""},
        {"throw {a: [1]}", "Error: JS runtime error, Exception: {\"a\":[1]}"},
        {"throw new TypeError('bad')", "Error: JS runtime error, Exception: bad, Stack: \n@eval_script:1:7\n"},
        {"console.log(1)", "Error: JS runtime error, Exception: console is not defined, Stack: \n@eval_script:1:1\n"},
        {"x = 1", "Error: JS runtime error, Exception: assignment to undeclared variable x, Stack: \n"},
        {"let o = {}; o.o = o; o", "Error: IO Error: value nested deeper than 200 levels, Exception: null"},
        {"({get g() { throw 1; }})", "Error: IO Error: invalid object item, Exception: null"},
        {"1 +", "Error: JS runtime error, Exception: expected expression, got end of script, Stack: \n"},
    };
    for (const auto& c : cases) {
        auto result = run(c.source);
        ASSERT_FALSE(result.has_value()) << c.source;
        EXPECT_EQ(result.error().kind, ScriptFailure::Kind::Execute) << c.source;
        EXPECT_TRUE(result.error().text.starts_with(c.text_start)) << c.source << ": " << result.error().text;
        // The limit field stays empty for ordinary failures, which lets a caller tell them from a
        // script that was cut off.
        EXPECT_FALSE(result.error().limit.has_value()) << c.source;
    }
}

TEST(ScriptThreads, LimitsStopTheScriptAndTheThreadServesOn) {
    auto endless = run("for (;;) {}");
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error().limit, "script time limit of 3000 ms exceeded");

    // A time limit far away, so that the heap cap is met first even on a busy machine.
    ScriptThreads roomy(1, ScriptLimits{.time = std::chrono::seconds(120), .heap_bytes = 8ull << 20});
    auto hungry = roomy.run_fresh(FreshScript{"const a = []; for (;;) a.push({n: a.length, s: [a.length]});",
                                              "eval_script", base::json::Value::object()});
    ASSERT_FALSE(hungry.has_value());
    EXPECT_EQ(hungry.error().limit, "script heap limit of 8388608 bytes exceeded") << hungry.error().text;

    // Four runs on a pool of two mean that some thread is used again. A global surviving from one
    // run to the next would give 2; a fresh global object gives 1 each time.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run("globalThis.seen = (globalThis.seen || 0) + 1")->dump(), "1");
}

TEST(ScriptThreads, WhatThingsHoldOutsideTheCollectedHeapMeetsTheCapToo) {
    // Each grows storage that lives beside the collected heap: element buffers, characters,
    // typed array contents, hash tables. A time limit far away, so only the cap can end them.
    ScriptThreads roomy(1, ScriptLimits{.time = std::chrono::seconds(300), .heap_bytes = 32ull << 20});
    // In the strings row the length is appended to each text so that the strings differ and cannot
    // share one copy.
    const std::pair<const char*, const char*> cases[] = {
        {"array of numbers", "const a = []; for (;;) a.push(a.length + 0.5);"},
        {"strings", "const a = []; for (;;) a.push('x'.repeat(4096) + a.length);"},
        {"typed arrays", "const a = []; for (;;) a.push(new Uint8Array(65536));"},
        {"map", "const m = new Map(); for (let i = 0; ; i++) m.set(i, i);"},
        {"set", "const s = new Set(); for (let i = 0; ; i++) s.add(i);"},
    };
    for (const auto& [kind, source] : cases) {
        auto hungry = roomy.run_fresh(FreshScript{source, "eval_script", base::json::Value::object()});
        ASSERT_FALSE(hungry.has_value()) << kind;
        EXPECT_EQ(hungry.error().limit, "script heap limit of 33554432 bytes exceeded") << kind << ": "
                                                                                        << hungry.error().text;
        // Asked after each kind, so a pool that does not recover is reported with the kind of
        // storage that caused it.
        EXPECT_EQ(roomy.run_fresh(FreshScript{"'still serving'", "eval_script", base::json::Value::object()})->dump(),
                  "\"still serving\"")
            << kind;
    }
}

TEST(ScriptThreads, ManyCallersAtOnce) {
    std::vector<std::thread> callers;
    // Atomic because the callers add to it at the same time. Checks are counted here and asserted
    // once after the joins.
    std::atomic<int> right{0};
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&, i] {
            // Eight callers with 20 runs each make the 160 expected below. Doubling the caller's
            // own number shows up a result delivered to the wrong caller.
            for (int k = 0; k < 20; ++k) {
                auto r = run("args.i * 2", base::json::Value::object({{"i", i}}));
                if (r && *r == base::json::Value(i * 2)) ++right;
            }
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(right.load(), 160);
}
