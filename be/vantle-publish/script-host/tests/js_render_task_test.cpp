/*
 * Boots script slots on small inline scripts and compares the text of their replies with what a
 * caller should see. The harness gives one context cache to the slot and to its tasks, so page
 * data stored by a page task can be read later by dcard tasks and by the test; a dcard task
 * therefore needs a page task before it. The last test shares one counter between slots to check
 * how reads on unawaited promises are counted and logged.
 */
#include <gtest/gtest.h>

#include "tpls/js/engine.hpp"
#include "vantle_publish_core/js_render/vm_slot.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

using namespace vantle_publish_core::js_render;
using base::json::Value;

namespace {

// The page name picks the shape of the answer. renderDcard joins three parts with '|', the last
// telling whether the stored page context carries the same id as the request.
constexpr const char* render_script = R"JS(
export async function renderPage(name, data) {
  switch (name) {
    case 'str': return 'plain';
    case 'promise': return new Promise((done) => setTimeout(() => done('later'), 5));
    case 'value': return { value: 'v' };
    case 'html-only': return { html: 'h' };
    case 'wire': return { ok: true, html: 'w', extra: 1 };
    case 'null': return null;
    case 'undefined': return undefined;
    case 'empty': return '';
    case 'number': return 42;
    case 'e404': { const e = new Error('gone'); e.code = 'E404'; throw e; }
    case 'own-code': { const e = new Error('bad input'); e.code = 'E_MINE'; throw e; }
    case 'own-code-missing': { const e = new Error('page /x not found'); e.code = 'E_MINE'; throw e; }
    case 'wire-failed': return { ok: false };
    case 'wire-padded': return { ok: false, code: ' PageNotFound ', message: '' };
    case 'thrown-text': throw 'plain text';
    case 'thrown-null': throw null;
    case 'rejected': return Promise.reject(new Error('the page /y was not found'));
    case 'request-id': return data.request_id;
  }
  return 'unknown ' + name;
}
export function renderDcard(name, data) {
  return name + '|' + data.page_context.title + '|' + (data.page_context.request_id === data.__request_id);
}
export function ping() {}
)JS";

struct Harness {
    std::shared_ptr<JsRenderContextCache> cache = make_context_cache();
    std::unique_ptr<VmSlot> slot;

    // A failed boot leaves the slot null and records a failure without ending the test, so a test
    // has to check the slot before it calls run.
    explicit Harness(SlotOptions options) {
        options.context_cache = cache;
        auto booted = VmSlot::boot(std::move(options));
        EXPECT_TRUE(booted.has_value()) << booted.error().display_chain();
        if (booted) slot = std::move(*booted);
    }

    // Flattens three layers into one string: the task failing, a task without a reply, and a reply
    // holding html or an error. The data must be a JSON object, as its inner object is moved out.
    std::string run(std::string name, Value data = Value::object()) {
        auto body = slot->run_task(SlotTask{TaskMeta{std::move(name), std::move(data.as_object())}, cache,
                                            base::async::CancelToken(), nullptr});
        if (!body) return "body failed: " + body.error().display_chain();
        if (!*body) return "no reply";
        const auto& outcome = **body;
        return outcome ? "html:" + *outcome : outcome.error().display();
    }
};

}  // namespace

TEST(JsRenderTask, ResultsAndFailuresOfTheRenderCall) {
    Harness h(SlotOptions{.slot_tag = "init-0", .script_source = render_script});
    ASSERT_TRUE(h.slot);
    // An object is unwrapped through its `value` or `ok` member; {html: 'h'} has neither and is
    // turned into a string. The code E_MINE alone gives RENDER_ERROR, but with "not found" in the
    // message the result is PAGE_NOT_FOUND. ' PageNotFound ' is matched despite its spaces, and an
    // empty or absent message becomes "js render failed".
    const std::pair<const char*, const char*> cases[] = {
        {"str", "html:plain"},
        {"promise", "html:later"},
        {"value", "html:v"},
        {"html-only", "html:[object Object]"},
        {"wire", "html:w"},
        {"null", "html:"},
        {"undefined", "html:"},
        {"empty", "html:"},
        {"number", "html:42"},
        {"e404", "PAGE_NOT_FOUND: gone"},
        {"own-code", "RENDER_ERROR: bad input"},
        {"own-code-missing", "PAGE_NOT_FOUND: page /x not found"},
        {"wire-failed", "RENDER_ERROR: js render failed"},
        {"wire-padded", "PAGE_NOT_FOUND: js render failed"},
        {"thrown-text", "RENDER_ERROR: plain text"},
        {"thrown-null", "RENDER_ERROR: null"},
        {"rejected", "PAGE_NOT_FOUND: the page /y was not found"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(h.run(name), expected) << name;
}

TEST(JsRenderTask, PageDataAndTheRequestCache) {
    Harness h(SlotOptions{.slot_tag = "init-0", .script_source = render_script});
    ASSERT_TRUE(h.slot);
    // A page task gets a fresh 16-character id, which replaces the request_id given by the caller,
    // here "old".
    const std::string page = h.run("request-id", Value::object({{"request_id", "old"}, {"title", "T"}}));
    ASSERT_TRUE(page.starts_with("html:")) << page;
    const std::string id = page.substr(5);
    EXPECT_EQ(id.size(), 16u);
    EXPECT_NE(id, "old");
    auto cached = h.cache->get(id);
    ASSERT_TRUE(cached && *cached);
    EXPECT_EQ((*cached)->at("title").as_string(), "T");
    EXPECT_EQ((*cached)->at("request_id").as_string(), id);

    // The part after "dcard:" becomes the component name and may be empty. The title T comes from
    // the cached page, as the task sends just the id.
    EXPECT_EQ(h.run("dcard:quote", Value::object({{"__request_id", id}})), "html:quote|T|true");
    EXPECT_EQ(h.run("dcard:", Value::object({{"__request_id", id}})), "html:|T|true");
    EXPECT_EQ(h.run("dcard:quote"), "RENDER_ERROR: dcard render missing __request_id");
    // An id that is not a string counts as missing, while an unknown string gets its own error
    // naming the id.
    EXPECT_EQ(h.run("dcard:quote", Value::object({{"__request_id", 7}})),
              "RENDER_ERROR: dcard render missing __request_id");
    EXPECT_EQ(h.run("dcard:quote", Value::object({{"__request_id", "gone"}})),
              "RENDER_ERROR: dcard render missing request context: gone");
}

TEST(JsRenderTask, MissedAwaitsAreWarnedOncePerPool) {
    auto& log = vpc_test::log_lines();
    // The hook defines three async functions and one plain number; the number shows that a member
    // which is no function stays visible to Object.keys.
    const auto hook = std::make_shared<const BootHook>(
        [](JSContext* cx, JSObject*, const std::shared_ptr<JsRenderContextCache>&) -> base::Result<void> {
            JS::RootedValue ignored(cx);
            if (!tpls::js::evaluate_strict_script(
                    cx,
                    "globalThis.vantle = { post_detail: async () => ({ title: 'x' }), "
                    "nav_tree: async () => [], nav_indicator: async () => 1, nav_path: 5 };",
                    "hook", &ignored))
                return base::err::fail(tpls::js::take_exception_summary(cx));
            return {};
        });
    // Two reads per run count as missed awaits: .title on the post_detail promise, where reading
    // it again from the same promise adds nothing, and the string concatenation, which looks up
    // Symbol.toPrimitive. Using await, then, catch, finally, toString or valueOf does not count.
    const char* script = R"JS(
export async function renderPage() {
  const unawaited = vantle.post_detail();
  const title = unawaited.title;
  const again = unawaited.title;
  await vantle.nav_tree();
  vantle.nav_tree().then(() => {}).catch(() => {}).finally(() => {});
  String(vantle.nav_tree().toString) + String(vantle.nav_tree().valueOf);
  const joined = '' + vantle.nav_indicator();
  return typeof title + ',' + (Object.keys(vantle).join(','));
}
export function renderDcard() {}
export function ping() {}
)JS";
    const auto stats = std::make_shared<AwaitGuardStats>();
    Harness first(SlotOptions{.slot_tag = "init-0", .script_source = script, .boot_hook = hook, .await_guard = stats});
    Harness second(SlotOptions{.slot_tag = "init-1", .script_source = script, .boot_hook = hook, .await_guard = stats});
    ASSERT_TRUE(first.slot && second.slot);
    log.clear();
    EXPECT_EQ(first.run("p"), "html:undefined,nav_path");
    EXPECT_EQ(second.run("p"), "html:undefined,nav_path");
    // Two slots with two missed awaits each give 2 * 2 = 4 in the shared counter.
    EXPECT_EQ(stats->total(), 4u);
    const std::string target = "vantle_publish_core::js_render::render|";
    EXPECT_EQ(
        log.starting_with(target + "WARN|vantle."),
        (std::vector<std::string>{
            target + "WARN|vantle.post_detail() 恒返回 Promise，但此处把它当普通值使用（读 .title 得 "
                     "undefined）。极可能漏了 "
                     "`await`，模板会因此渲染为空 —— 请改为 `await vantle.post_detail(...)` api=post_detail prop=title "
                     "total=1",
            target +
                "WARN|vantle.nav_indicator() 恒返回 Promise，但此处把它当普通值使用（读 .Symbol(Symbol.toPrimitive) "
                "得 undefined）。极可能漏了 `await`，模板会因此渲染为空 —— 请改为 `await vantle.nav_indicator(...)` "
                "api=nav_indicator prop=Symbol(Symbol.toPrimitive) total=2",
        }));
    // The second slot repeats the same pairs of api and property, so they drop to DEBUG while the
    // totals run on to 3 and 4.
    EXPECT_EQ(
        log.starting_with(target + "DEBUG|vantle missed await"),
        (std::vector<std::string>{
            target + "DEBUG|vantle missed await (repeat) api=post_detail prop=title total=3",
            target + "DEBUG|vantle missed await (repeat) api=nav_indicator prop=Symbol(Symbol.toPrimitive) total=4",
        }));

    Harness bare(SlotOptions{.slot_tag = "init-2", .script_source = script, .await_guard = stats});
    ASSERT_TRUE(bare.slot);  // without `vantle` the prelude does nothing
}
