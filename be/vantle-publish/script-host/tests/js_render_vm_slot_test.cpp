/*
 * Boots small module scripts into a VmSlot, drives them through call_export or evaluate, and
 * compares the JSON text or error chain that comes back. The cases run from boot failures and
 * value conversion through console lines, timers and imports to interruption, the heap cap and a
 * shared module cache. Console output is read back through vpc_test::log_lines(), which two of the
 * tests use. A slot keeps its module state between calls, so the order of calls inside a test
 * matters.
 */
#include "vantle_publish_core/js_render/vm_slot.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

using base::json::Value;
using vantle_publish_core::js_render::SlotOptions;
using vantle_publish_core::js_render::VmSlot;

namespace {

// Completes a script that defines only renderPage: boot refuses a module without renderDcard, as
// the first boot case shows. The leading newline keeps these exports off the script's last line.
constexpr const char* exports_tail = "\nexport function renderDcard() { return ''; }\nexport function ping() {}\n";

// A failed boot is recorded with a non-fatal EXPECT, because ASSERT cannot be used in a function
// that returns a value, and yields null. Callers therefore check the pointer with ASSERT_TRUE
// before using it. The streamed error() is evaluated only when the expectation fails.
std::unique_ptr<VmSlot> boot(std::string script, std::filesystem::path theme = {}) {
    auto slot = VmSlot::boot(SlotOptions{.slot_tag = "init-0", .script_source = std::move(script), .theme_dir = theme});
    EXPECT_TRUE(slot.has_value()) << slot.error().display_chain();
    return slot ? std::move(*slot) : nullptr;
}

}  // namespace

TEST(VmSlotBoot, ScriptsThatCannotServeGiveNoSlot) {
    // A complete module, so in the cases that append it the only cause of failure is the throw or
    // the rejected top-level await placed before it.
    const std::string full = std::string("export function renderPage() {}") + exports_tail;
    const std::pair<std::string, const char*> cases[] = {
        {"export function renderPage() {}\nexport function ping() {}", "import not found: renderDcard"},
        {"export function renderPage( {", "expected property name"},
        {"throw new Error('top level');\n" + full, "top level"},
        {"await Promise.reject(new Error('tla'));\n" + full, "tla"},
    };
    for (const auto& [script, part] : cases) {
        auto slot = VmSlot::boot(SlotOptions{.slot_tag = "init-3", .script_source = script});
        ASSERT_FALSE(slot.has_value()) << script;
        const std::string text = slot.error().display_chain();
        EXPECT_TRUE(text.starts_with("js render ctx init failed: ")) << text;
        EXPECT_NE(text.find(part), std::string::npos) << script << " -> " << text;
    }
    // The script is complete here, so the refusal comes from the hook alone; its message stands
    // innermost, behind the init and registration contexts.
    auto hook_fails = VmSlot::boot(SlotOptions{
        .slot_tag = "init-4",
        .script_source = std::string("export function renderPage() {}") + exports_tail,
        .boot_hook = std::make_shared<const vantle_publish_core::js_render::BootHook>(
            [](JSContext*, JSObject*, const auto&) -> base::Result<void> { return base::err::fail("engine gone"); })});
    ASSERT_FALSE(hook_fails.has_value());
    EXPECT_EQ(hook_fails.error().display_chain(), "js render ctx init failed: register global API failed: engine gone");

    // A ping whose promise rejects does not cost the slot: boot succeeds and renderPage still
    // answers.
    auto rejected_ping = boot(
        "export function renderPage() { return 'ok'; }\nexport function renderDcard() {}\n"
        "export function ping() { return Promise.reject(new Error('no')); }");
    ASSERT_TRUE(rejected_ping);
    EXPECT_EQ(rejected_ping->call_export("renderPage", Value::object())->dump(), "\"ok\"");
}

TEST(VmSlot, RenderCallsSettlePromisesAndKeepGlobals) {
    // The await leaves the returned promise pending, so call_export has to run queued jobs before
    // it has a value to convert. The undefined member u must vanish from the result.
    auto slot = boot(std::string("let calls = 0;\n"
                                 "export async function renderPage(data) { calls++; await null; return {html: "
                                 "data.title + calls, u: undefined}; }") +
                     exports_tail);
    ASSERT_TRUE(slot);
    // The module-level counter survives between calls, hence T1 and then T2 for identical input.
    EXPECT_EQ(slot->call_export("renderPage", Value::object({{"title", "T"}}))->dump(), "{\"html\":\"T1\"}");
    EXPECT_EQ(slot->call_export("renderPage", Value::object({{"title", "T"}}))->dump(), "{\"html\":\"T2\"}");
    auto missing = slot->call_export("nothing", Value::object());
    EXPECT_FALSE(missing.has_value());
}

TEST(VmSlot, ConversionLeavesUndefinedOut) {
    auto slot = boot(std::string("export function renderPage() {}") + exports_tail);
    ASSERT_TRUE(slot);
    const std::pair<const char*, const char*> cases[] = {
        {"[1, undefined, 2]", "[1,2]"},
        {"({a: undefined, b: 1})", "{\"b\":1}"},
        {"[1, , 3]", "[1,3]"},
        {"({b: 1, a: 2, 10: 3, 2: 4})", "{\"10\":3,\"2\":4,\"a\":2,\"b\":1}"},
        {"[NaN, Infinity, -Infinity]", "[null,null,null]"},
        {"undefined", "null"},
        {"2 ** 53", "9007199254740992.0"},
        {"[10n, -1n, 2n ** 64n + 5n]", "[10,-1,5]"},
        {"'\\udc00'", "\"\xef\xbf\xbd\""},
    };
    // Undefined elements and holes are dropped, so later elements move up: [1, undefined, 2]
    // becomes [1,2], where JSON.stringify would write null. A bare undefined does become null.
    // Keys come out in string order, "10" before "2", not in JavaScript's property order. 2 ** 53
    // is one past the largest safe integer and is written as a double, and 2n ** 64n + 5n keeps
    // only its low 64 bits, giving 5. A lone surrogate turns into U+FFFD.
    for (const auto& [source, expected] : cases) {
        auto out = slot->evaluate(source);
        ASSERT_TRUE(out.has_value()) << source << ": " << out.error().display_chain();
        EXPECT_EQ(out->dump(), expected) << source;
    }
    const std::pair<const char*, const char*> failures[] = {
        {"({f() {}})", "unsupport value type: Function"},
        {"({c: class {}})", "unsupport value type: Constructor"},
        {"[Symbol()]", "unsupport value type: Symbol"},
        {"({get x() { throw 1; }})", "invalid object item"},
        {"const o = {}; o.self = o; o", "value nested deeper than 200 levels"},
    };
    // Unlike undefined, functions, classes and symbols fail the whole conversion instead of being
    // left out. A throwing getter is reported as a bad item, and the self-referencing object ends
    // at the depth limit rather than recursing forever.
    for (const auto& [source, part] : failures) {
        auto out = slot->evaluate(source);
        ASSERT_FALSE(out.has_value()) << source;
        EXPECT_NE(out.error().display_chain().find(part), std::string::npos) << out.error().display_chain();
    }
}

TEST(VmSlot, ConsoleLinesAndTheirForms) {
    auto& log = vpc_test::log_lines();
    auto slot = boot(std::string("export function renderPage() {\n"
                                 "  console.log('a', 1, 2.5, -0, 1e21, 10n, null, undefined, true);\n"
                                 "  console.warn([1, [2, [3, [4, [5]]]]], {k: 'v', n: {m: {o: {p: {}}}}});\n"
                                 "  console.error(function named() {}, () => 1, [], {}, Symbol('s'));\n"
                                 "  console.debug('d');\n"
                                 "  try { const f = console.log; f('x'); } catch (e) { return e.message; }\n"
                                 "}") +
                     exports_tail);
    ASSERT_TRUE(slot);
    // Calling console.log detached from its object throws; the script catches that and returns the
    // message, and no line for 'x' appears in the log.
    EXPECT_EQ(slot->call_export("renderPage", Value::object())->dump(),
              "\"console method called on an object that is not the console\"");
    const std::vector<std::string> console = log.starting_with("console|");
    // Nesting is printed four levels deep and the fifth becomes [Array] or [Object], even when
    // that object is empty, as p is. 1e21 is written out in full digits, -0 keeps its sign and a
    // BigInt its n suffix. The named function prints as an empty object, the arrow function as
    // [Function: ].
    const std::vector<std::string> expected = {
        "console|INFO|a, 1, 2.5, -0, 1000000000000000000000, 10n, null, undefined, true",
        "console|WARN|[ 1, [ 2, [ 3, [ 4, [Array] ] ] ] ], { k: v, n: { m: { o: { p: [Object] } } } }",
        "console|ERROR|{  }, [Function: ], [  ], {  }, Symbol(s)",
        "console|DEBUG|d",
    };
    EXPECT_EQ(console, expected);
}

TEST(VmSlot, TimersRunInOrderAndStop) {
    auto slot = boot(
        std::string(
            "export function renderPage() {\n"
            "  const seen = [];\n"
            "  return new Promise((done) => {\n"
            "    setTimeout(() => seen.push('timeout'), 0);\n"
            "    setImmediate(() => seen.push('immediate'));\n"
            "    Promise.resolve().then(() => seen.push('then'));\n"
            "    let n = 0;\n"
            "    const iv = setInterval(() => { seen.push('tick' + (++n)); if (n === 2) clearInterval(iv); }, 5);\n"
            "    setInterval(() => { seen.push('throws'); throw new Error('x'); }, 5);\n"
            "    setTimeout(() => done(seen), 60);\n"
            "  });\n"
            "}") +
        exports_tail);
    ASSERT_TRUE(slot);
    auto out = slot->call_export("renderPage", Value::object());
    ASSERT_TRUE(out.has_value()) << out.error().display_chain();
    // The immediate was registered before the promise reaction and runs before it, whereas Node
    // would run the reaction first. An interval whose callback throws is not repeated: 'throws'
    // appears once although the result is only delivered at 60 ms, long enough for several more 5
    // ms rounds. The other interval clears itself at its second tick.
    EXPECT_EQ(out->dump(), "[\"immediate\",\"then\",\"timeout\",\"tick1\",\"throws\",\"tick2\"]");
}

TEST(VmSlot, ImportsOnlyFromTheThemeFolder) {
    // The slot's theme folder is the inner "theme", so secret.js exists but lies one level above
    // it; its refusal is due to its place, not to a missing file.
    test_support::TempDir theme;
    theme.write("theme/lib/util.js", "export const twice = (x) => x * 2;\n");
    theme.write("secret.js", "export const s = 1;\n");
    auto slot = boot(std::string("import { twice } from './lib/util.js';\n"
                                 "export function renderPage() { return twice(21); }") +
                         exports_tail,
                     theme / "theme");
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->call_export("renderPage", Value::object())->dump(), "42");
    // One specifier each for a path climbing out, an absolute path, a bare name and an absent
    // file. The namespace import asks for no particular export, so a missing name cannot be what
    // fails the boot.
    for (const char* spec : {"../secret.js", "/etc/passwd", "fs", "./missing.js"}) {
        auto refused = VmSlot::boot(SlotOptions{.slot_tag = "init-1",
                                                .script_source = std::string("import * as x from '") + spec +
                                                                 "';\nexport function renderPage() {}" + exports_tail,
                                                .theme_dir = theme / "theme"});
        EXPECT_FALSE(refused.has_value()) << spec;
    }
}

TEST(VmSlot, AnEndlessLoopIsStoppedFromOutside) {
    auto& log = vpc_test::log_lines();
    // Without this, a "looping" line already in the log would let the stopper fire before the
    // script has started.
    log.clear();
    auto slot =
        boot(std::string("export function renderPage() { console.log('looping'); for (;;) {} }") + exports_tail);
    ASSERT_TRUE(slot);
    // Interrupts from a second thread, since this one is blocked inside call_export, and only
    // after the script has logged that it is running.
    std::thread stopper([&] {
        test_support::wait_for([&] { return !log.starting_with("console|INFO|looping").empty(); });
        slot->interrupt();
    });
    auto out = slot->call_export("renderPage", Value::object());
    // Joined before the ASSERT, which returns on failure: destroying a thread that is still
    // joinable would terminate the process.
    stopper.join();
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display_chain(), "the script was stopped");
    // The stop is lasting. Nothing interrupts this second call, which must fail instead of
    // entering the endless loop again.
    EXPECT_FALSE(slot->call_export("renderPage", Value::object()).has_value());
}

TEST(VmSlot, StorageBesideTheCollectedHeapMeetsTheCap) {
    // The render pool's contexts count element buffers, contents and tables as the script
    // threads' do.
    const std::pair<const char*, const char*> cases[] = {
        {"elements", "const held = [0.5]; for (;;) held.push(held.length);"},
        {"contents", "const held = []; for (;;) held.push(new Float64Array(8192));"},
        {"table", "const held = new Map(); for (let k = 0; ; k++) held.set(k, k);"},
    };
    // Each loop keeps everything reachable through held, so collection cannot free it and only the
    // cap ends the script. In the contents case one array takes 8192 * 8 = 65536 bytes, so 512 of
    // them make up the full 32 MiB.
    for (const auto& [kind, body] : cases) {
        auto slot = VmSlot::boot(
            SlotOptions{.slot_tag = "init-0",
                        .script_source = std::string("export function renderPage() {") + body + "}" + exports_tail,
                        .heap_bytes = 32ull << 20});
        ASSERT_TRUE(slot.has_value()) << kind << ": " << slot.error().display_chain();
        auto out = (*slot)->call_export("renderPage", Value::object());
        ASSERT_FALSE(out.has_value()) << kind;
        // 32 << 20 is the 33554432 named in the message.
        EXPECT_EQ(out.error().display_chain(), "script heap limit of 33554432 bytes exceeded") << kind;
    }
}

TEST(VmSlot, SlotsShareTheCompiledScriptButNotTheirState) {
    test_support::TempDir theme;
    theme.write("lib.js", "export let n = 0;\nexport function bump() { return ++n; }\n");
    // One cache handed to every slot of this test, including the last one, which boots a different
    // script.
    const auto modules = vantle_publish_core::js_render::make_module_cache();
    const std::string script = std::string(
                                   "import { bump } from './lib.js';\n"
                                   "export function renderPage(data) { return data.who + bump(); }") +
                               exports_tail;
    std::vector<std::unique_ptr<VmSlot>> slots;
    for (int i = 0; i < 3; ++i) {
        auto slot = VmSlot::boot(SlotOptions{.slot_tag = "init-" + std::to_string(i),
                                             .script_source = script,
                                             .theme_dir = theme.path(),
                                             .module_cache = modules});
        ASSERT_TRUE(slot.has_value()) << slot.error().display_chain();
        slots.push_back(std::move(*slot));
    }
    // The counter lives in the imported lib.js, so slot 2 answering c1 after slot 0 has reached a2
    // shows that imported modules are also instantiated per slot.
    EXPECT_EQ(slots[0]->call_export("renderPage", Value::object({{"who", "a"}}))->dump(), "\"a1\"");
    EXPECT_EQ(slots[0]->call_export("renderPage", Value::object({{"who", "a"}}))->dump(), "\"a2\"");
    EXPECT_EQ(slots[2]->call_export("renderPage", Value::object({{"who", "c"}}))->dump(), "\"c1\"");
    // Other source with the same cache must give the new script's result, not the module compiled
    // earlier.
    auto changed = VmSlot::boot(
        SlotOptions{.slot_tag = "init-9",
                    .script_source = std::string("export function renderPage() { return 'new'; }") + exports_tail,
                    .module_cache = modules});
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ((*changed)->call_export("renderPage", Value::object())->dump(), "\"new\"");
}
