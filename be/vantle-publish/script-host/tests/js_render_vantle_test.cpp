/*
 * Calls the functions of the script-side `vantle` object from page scripts and compares the
 * results as JSON text. Site builds an engine over three indexed notes and a temporary theme
 * folder, then a pool whose boot hook takes that engine; the name of a page task is itself the
 * script body to run. The page data sent with a task is stored under its request id, and calls
 * given that id can draw on it. Later tests drop the engine or cancel a task in the middle of a
 * call to check what stays alive, and the last one works on the engine registry directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/json/reader.hpp"
#include "js_render/vantle.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/js_render/factory.hpp"
#include "vantle_publish_core/js_render/pool.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/render/dcard.hpp"
#include "vantle_publish_core/testing/index_support.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace vantle_publish_core::js_render {
namespace {

using namespace std::chrono_literals;
using base::json::Value;

// Each page task runs its name as the body of an async function of `id` (the request id) and
// `data`, and answers with the JSON text of what it gives, or with what it throws.
constexpr const char* kScript = R"JS(
const AsyncFunction = (async function () {}).constructor;
export async function renderPage(name, data) {
  try {
    const out = await new AsyncFunction('id', 'data', name)(data.request_id, data);
    return JSON.stringify(out === undefined ? null : out);
  } catch (e) {
    return 'throws ' + (e instanceof Error ? e.name + ': ' + e.message : String(e));
  }
}
export async function renderDcard(name, data) {
  if (name === 'slow') {
    console.log('slow card running');
    await new Promise((done) => setTimeout(done, 60000));
  }
  return '<b>' + name + '|' + data.page_context.title + '</b>';
}
export function ping() {}
)JS";

// The op entry goes in first and the arguments overwrite on a clash, so an argument named `op`
// would replace it. The result shows the map that reached the host, including what was merged in
// on the way.
Value echo(std::string_view op, const vexa::Args& args) {
    base::json::Object seen{{"op", Value(op)}};
    args.for_each([&](std::string_view name, const Value& value) { seen.insert_or_assign(std::string(name), value); });
    return Value(std::move(seen));
}

// Media operations that answer with the argument map they were given.
class EchoMedia final : public engine::JsMediaHost {
public:
    base::Result<Value> js_media_remote(const std::shared_ptr<render::RenderSite>&,
                                        const vexa::Args& args) const override {
        return echo("remote", args);
    }
    base::Result<Value> js_media(const std::shared_ptr<render::RenderSite>&, const vexa::Args& args) const override {
        // The presence of the key decides, not its value, so {fail: false} would fail as well.
        if (args.contains("fail")) return base::err::fail("media host says no");
        return echo("media", args);
    }
    base::Result<Value> js_media_dimension(const vexa::Args& args) const override { return echo("dimension", args); }
};

// Full post renders with a content card rendered on the pool for the page of the request.
class CardExtensions final : public engine::RenderExtensions {
public:
    // Gives a view with just the path for a short post or while held, and otherwise adds
    // content_html from a card. The card is rendered inside this call, so a second pool task has
    // to finish before the script that asked for the post can go on.
    vexa::Result<std::optional<Value>> serialize_post_for_vexa(const std::shared_ptr<render::RenderSite>& engine,
                                                               const domain::SharedPost& post, bool full,
                                                               const vexa::Args& args) const override {
        base::json::Object view{{"path", Value(post->logical_path)}};
        if (!full) return std::optional<Value>(Value(std::move(view)));
        ::vexa::Context page;
        // The card's script reads the page title from the context cached under this id, so the id
        // has to travel on into the card's page context.
        if (const Value* id = args.get("__request_id")) page.insert("__request_id", *id);
        if (hold) {
            // Set before the wait, so that a test can tell the call has reached this point. A held
            // post returns without rendering a card and so needs no second pool task.
            held = true;
            test_support::wait_for([&] { return let_go.load(); });
            return std::optional<Value>(Value(std::move(view)));
        }
        // The "slow" card runs the script branch that sleeps for 60 s, which leaves a test time to
        // cancel it while it runs.
        const bool slow = post->logical_path == "/slow.md";
        auto card = render::dcard::dcard_replacement(*engine, "a: 1\n", slow ? "slow" : "quote", "yaml", &page);
        if (!card) return vexa::fail(vexa::Error::chain("card failed", card.error()));
        view["content_html"] = Value(*card);
        return std::optional<Value>(Value(std::move(view)));
    }
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return false; }
    // With `hold`, a full post waits until `let_go`, with `held` set meanwhile.
    std::atomic<bool> hold{false};
    // Mutable because the const serialize method sets it, and atomic because that happens on
    // another thread than the one waiting for it.
    mutable std::atomic<bool> held{false};
    std::atomic<bool> let_go{false};
};

// The live template set: an engine without templates and the context of the theme folder.
struct Templates {
    std::shared_ptr<const ::vexa::Vexa> vexa = std::make_shared<const ::vexa::Vexa>();
    std::shared_ptr<const tpls::shared_context::SharedContext> context;
    base::Result<std::shared_ptr<const ::vexa::Vexa>> try_vexa() const { return vexa; }
    std::shared_ptr<const tpls::shared_context::SharedContext> shared_context() const { return context; }
};

// Holds one engine with its index, extensions and pool for a test. Members are destroyed in
// reverse order of declaration, so the pool and engine handles go before the index and the
// temporary folder.
struct Site {
    // By default the engine holds the pool as well. With engine_owns_pool false this object has
    // the handle to itself, and the pool can outlive the engine.
    explicit Site(std::size_t cpu_permits = 2, bool engine_owns_pool = true) {
        site::SiteConfig settings;
        // The folder's path also serves as the engine's name, which is what a script sees in the
        // error once the engine is gone.
        settings.work_dir = dir.str();
        engine =
            std::make_shared<engine::PublishEngine>(index, nullptr, std::make_shared<const site::SiteConfig>(settings));
        memory_index::snapshot::IndexRebuildInput in;
        in.posts = {test::note("/a.md", "title: A\nid: a"), test::note("/cards.md", "title: Cards\nid: cards"),
                    test::note("/slow.md", "title: Slow\nid: slow")};
        index->reset_posts(std::move(in));
        // This object keeps its own handle to the extensions, so a test can flip their flags even
        // after it has let the engine go.
        engine->set_extensions(extensions);
        engine->set_js_media_host(std::make_shared<EchoMedia>());
        // The script has to be on disk before the pool is made, since the pool is given just its
        // path.
        dir.write("theme/render.js", kScript);
        dir.write("theme/data/menu.json", "{\"items\": [1, 2]}");
        tpls::shared_context::SharedContext context;
        context.tpl_dir = (dir / "theme").string();
        // Data files are looked up from the theme folder, so a script's 'data/menu.json' means
        // theme/data/menu.json.
        context.custom.data_dir = context.tpl_dir;
        engine->set_tpls(
            Templates{.context = std::make_shared<const tpls::shared_context::SharedContext>(std::move(context))});
        // The hook is built from the engine, so the engine has to exist first. The hook must not
        // keep it alive, as later tests expect the engine to be gone once the other handles are
        // dropped.
        auto made = JsRenderPool::with_limits(1, dir / "theme/render.js", vantle_boot_hook(engine), 2, cpu_permits);
        EXPECT_TRUE(made) << made.error().display_chain();
        pool = std::move(*made);
        if (engine_owns_pool) engine->set_js_render(pool);
    }

    // The answer of a page task whose body is `body`.
    std::string run(const std::string& body, base::json::Object data = page_data()) const {
        // The body travels as the task's name. Results come back JSON-encoded, so a string carries
        // its own quotes in the expected text and an undefined result reads as null. Errors caught
        // by the script arrive as plain "throws ..." text without quotes.
        auto out = pool->render_sync(TaskMeta{body, std::move(data)});
        if (!out) return "no answer";
        return *out ? **out : out->error().display();
    }

    // The null entry separates a key that is present but null from one that is absent. The title
    // ends up in the card html, and lang shows which side wins when a script passes the same key.
    static base::json::Object page_data() {
        return base::json::Object{{"title", Value("Home")},
                                  {"lang", Value("en")},
                                  {"__config", Value::object({{"nothing", nullptr}, {"answer", 42}})}};
    }

    test_support::TempDir dir;
    std::shared_ptr<memory_index::index::MemoryPostIndex> index =
        std::make_shared<memory_index::index::MemoryPostIndex>("");
    std::shared_ptr<CardExtensions> extensions = std::make_shared<CardExtensions>();
    std::shared_ptr<engine::PublishEngine> engine;
    std::shared_ptr<JsRenderPool> pool;
};

// What a failed call throws.
std::string io_error(const std::string& text) { return "throws Error: IO Error: " + text; }

TEST(VantleScriptApi, ArgumentChecks) {
    Site site;
    // The argument count is a minimum: too few is a TypeError, while extra ones are ignored, so
    // lang(1, 2, 3) works. The receiver has to be the real object, which rules out calling a
    // detached function. A value that cannot be converted gives an IO Error instead of a
    // TypeError. The last case has no await: a promise method called with too few arguments throws
    // at the call itself and does not return a rejected promise.
    const std::pair<const char*, std::string> cases[] = {
        {"return vantle.config(id)",
         "throws TypeError: Error calling function with 1 argument(s) while 2 where expected"},
        {"return vantle.base_url()",
         "throws TypeError: Error calling function with 0 argument(s) while 1 where expected"},
        {"return vantle.markdown_to_html()",
         "throws TypeError: Error calling function with 0 argument(s) while 1 where expected"},
        {"return vantle.lang(1, 2, 3)", "\"en_US\""},
        {"return vantle.config(42, {key: 'answer'})", "throws TypeError: the request id must be a string"},
        {"return vantle.config(null, {key: 'answer'})", "throws TypeError: the request id must be a string"},
        {"return vantle.markdown_to_html(7)", "throws TypeError: the text must be a string"},
        {"const config = vantle.config; return config(id, {key: 'answer'})",
         "throws TypeError: this is not a VantleApi object"},
        {"return vantle.config.call({}, id, {key: 'answer'})", "throws TypeError: this is not a VantleApi object"},
        {"return vantle.config(id, {key: 'answer'}, 'ignored')", "42"},
        {"return vantle.config(id, {key: () => 1})", io_error("unsupport value type: Function")},
        {"try { vantle.post_detail(id); return 'no throw'; } catch (e) { return 'sync ' + e.name; }",
         "\"sync TypeError\""},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(site.run(body), expected) << body;
}

TEST(VantleScriptApi, Listings) {
    Site site;
    // Naming /a.md as the current post is what lets the listings leave it out.
    base::json::Object on_a = Site::page_data();
    on_a["__post"] = Value::object({{"id", "ca978112ca1b"}, {"dir", "/"}});  // the view of /a.md
    // With a map given, the current post is left out, 3 - 1 = 2, and include_myself brings the
    // total back to 3. Without a map the total is 3 as well. An explicit undefined still counts as
    // an argument and is refused as null, so it is not the same as leaving the argument out.
    const std::pair<const char*, std::string> cases[] = {
        {"return vantle.posts()", "throws TypeError: Error calling function with 0 argument(s) while 1 where expected"},
        {"return vantle.posts(42)", "throws TypeError: the request id must be a string"},
        {"return vantle.posts(id).total", "3"},
        {"return vantle.posts(id, {}).total", "2"},
        {"return vantle.posts(id, {include_myself: true}).total", "3"},
        {"return vantle.posts(id, {limit: 1}).items.map((p) => p.path)", "[\"/cards.md\"]"},
        {"return vantle.posts(id, undefined)",
         io_error("failed to convert args to HashMap: invalid type: null, expected a map")},
        {"return vantle.posts_tag_list(id)", "{}"},
        {"return vantle.posts_directory_list(id)", "[\"/\"]"},
        {"return vantle.posts_resources(id, {limit: 1}).items.map((i) => i.post.path + ':' + i.resources.length)",
         "[\"/cards.md:0\"]"},
        {"return vantle.post_resources(id, {path: '/a.md'})", "{\"items\":[],\"total\":0}"},
        {"return vantle.post_neighbors(id, {})", io_error("parse post_neighbors arguments failed: missing field `id`")},
        {"return vantle.post_neighbors(id, {id: 'ca978112ca1b'})", "{\"next_id\":\"6ac9a32c0ca8\",\"prev_id\":null}"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(site.run(body, on_a), expected) << body;
}

TEST(VantleScriptApi, ArgumentMaps) {
    Site site;
    const std::string request = "\"__request_id\":\"";
    // The script passes an empty map, so whatever the host echoes beyond `op` was merged in before
    // the host was called.
    const auto media = site.run("return vantle.media(id, {})");
    // The stored page data and the request id; the page data wins over the script's members.
    const Value stored = *base::json::parse(media);
    EXPECT_EQ(stored.find("title")->as_string(), "Home");
    EXPECT_EQ(stored.find("op")->as_string(), "media");
    // The same id shows up under two keys: request_id belongs to the stored page data, and
    // __request_id is added to the arguments.
    EXPECT_EQ(stored.find("request_id")->as_string(), stored.find("__request_id")->as_string());
    // The stored lang 'en' beats the script's 'fr', while x is absent from the page data and
    // passes through, so 'en' + 1 gives "en1". A script cannot replace __request_id either. For
    // media an unknown id is no error, and the arguments go on with just the id added, but
    // has_config needs a stored __config and fails without one. A key that holds null still counts
    // as present.
    const std::pair<const char*, std::string> cases[] = {
        {"return vantle.media(id, {lang: 'fr', x: 1}).lang + vantle.media(id, {x: 1}).x", "\"en1\""},
        {"return vantle.media(id, {__request_id: 'other'}).__request_id === id", "true"},
        {"return vantle.media('unknown', {x: 1})", "{\"__request_id\":\"unknown\",\"op\":\"media\",\"x\":1}"},
        {"return vantle.media(id, undefined)",
         io_error("failed to convert args to HashMap: invalid type: null, expected a map")},
        {"return vantle.media(id, null)",
         io_error("failed to convert args to HashMap: invalid type: null, expected a map")},
        {"return vantle.media(id, [1])",
         io_error("failed to convert args to HashMap: invalid type: sequence, expected a map")},
        {"return vantle.media(id, 'abc')",
         io_error("failed to convert args to HashMap: invalid type: string \"abc\", expected a map")},
        {"return vantle.media(id, {fail: 1})", io_error("media host says no")},
        {"return vantle.media_remote('r', {x: 1}).op + vantle.media_dimension('r', {x: 1}).op", "\"remotedimension\""},
        {"return vantle.base_url(id, {url: '~/x'})", "\"/x\""},
        {"return vantle.config(id, {key: 'answer'})", "42"},
        {"return vantle.config(id, {key: 'absent', default: 5})", "5"},
        {"return [vantle.has_config(id, {key: 'nothing'}), vantle.has_config(id, {key: 'absent'})]", "[true,false]"},
        {"return vantle.has_config(id, {})", io_error("failed to get local config: invalid parameter: key")},
        {"return vantle.has_config('r', {key: 'answer'})",
         io_error("failed to get local config: not found __config context")},
        {"return vantle.post_meta(id, {path: '/a.md'}).path", "\"/a.md\""},
        {"return vantle.has_post(id, {path: '/none.md'})", "false"},
        {"return vantle.markdown_to_html('')", "\"\""},
        {"return vantle.markdown_to_html('*x*')", "\"<p><em>x</em></p>\\n\""},
        {"return vantle.data(id, {src: 'data/menu.json'})", "{\"items\":[1,2]}"},
        {"return vantle.assets(id, {section: 'main', type: 'js'})", io_error("not found assets: main")},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(site.run(body), expected) << body;
}

TEST(VantleScriptApi, Environment) {
    ::setenv("VANTLE_API_TEST_PLAIN", "plain value", 1);
    ::setenv("VANTLE_API_TEST_TOKEN", "hidden", 1);
    ::unsetenv("VANTLE_API_TEST_UNSET");
    Site site;
    // The TOKEN variable is set, yet it answers just like the unset one: the script gets its
    // default or the not-found error, not the value. A default of null counts as given and is
    // returned. A missing name and a name of the wrong type, null included, have different
    // messages.
    const std::pair<const char*, std::string> cases[] = {
        {"return vantle.env(id, {name: 'VANTLE_API_TEST_PLAIN'})", "\"plain value\""},
        {"return vantle.env(id, {name: 'VANTLE_API_TEST_UNSET', default: 5})", "5"},
        {"return vantle.env(id, {name: 'VANTLE_API_TEST_UNSET', default: null})", "null"},
        {"return vantle.env(id, {name: 'VANTLE_API_TEST_UNSET'})",
         io_error("Environment variable `VANTLE_API_TEST_UNSET` not found")},
        {"return vantle.env(id, {name: 'VANTLE_API_TEST_TOKEN'})",
         io_error("Environment variable `VANTLE_API_TEST_TOKEN` not found")},
        {"return vantle.env(id, {name: 'VANTLE_API_TEST_TOKEN', default: 'd'})", "\"d\""},
        {"return vantle.env(id, {})", io_error("Function `get_env` didn't receive a `name` argument")},
        {"return vantle.env(id, {name: 1})",
         io_error("Function `get_env` received name=1 but `name` can only be a string")},
        {"return vantle.env(id, {name: null})",
         io_error("Function `get_env` received name=null but `name` can only be a string")},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(site.run(body), expected) << body;
    ::unsetenv("VANTLE_API_TEST_PLAIN");
    ::unsetenv("VANTLE_API_TEST_TOKEN");
}

TEST(VantleScriptApi, GoneEngine) {
    // The engine is not given the pool here, because scripts still have to run on it after the
    // engine is gone.
    Site site(2, false);
    const std::string name = site.dir.str();
    EXPECT_EQ(site.run("return 1"), "1");  // the slots have booted
    site.engine.reset();
    const std::string missing = io_error("engine not found: " + name);
    // The table fixes which check comes first: media reports the missing engine even when its
    // argument is bad, while media_dimension and nav_tree complain about the argument. page_query,
    // env and markdown_to_html need no engine; page_query folds the entries of __qs in with the
    // other arguments, which gives a=1&p=2.
    const std::pair<const char*, std::string> cases[] = {
        {"return vantle.config(id, {key: 'answer'})", missing},
        {"return vantle.base_url(id)", missing},
        {"return vantle.media(id, {})", missing},
        {"return vantle.media_dimension(id, 'x')",
         io_error("failed to convert args to HashMap: invalid type: string \"x\", expected a map")},
        {"return vantle.media(id, 'x')", missing},
        {"return vantle.assets(id, {})", missing},
        {"return vantle.lang()", missing},
        {"return vantle.post_detail(id, {path: '/a.md'})", missing},
        {"return vantle.nav_tree(id, 'x')",
         io_error("failed to convert args to HashMap: invalid type: string \"x\", expected a map")},
        {"return vantle.page_query('r', {__qs: {p: '2'}, a: 1})", "\"a=1&p=2\""},
        {"return vantle.env(id, {name: 'VANTLE_API_TEST_UNSET', default: 1})", "1"},
        {"return vantle.markdown_to_html('x')", "\"<p>x</p>\\n\""},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(site.run(body), expected) << body;
}

TEST(VantleScriptApi, ClassShape) {
    Site site;
    // Own property names are listed in the order they were defined, so this fixes both the set of
    // methods and their order. A new method has to be added here at the same position.
    EXPECT_EQ(site.run("return Object.getOwnPropertyNames(Object.getPrototypeOf(vantle))"),
              "[\"assets\",\"data\",\"markdown_to_html\",\"base_url\",\"asset_base_url\",\"posts\",\"post_neighbors\","
              "\"post_resources\",\"posts_resources\",\"posts_tag_list\",\"posts_directory_list\",\"post_meta\","
              "\"post_detail\",\"has_post\",\"nav_indicator\",\"nav_path\",\"nav_tree\",\"media_remote\","
              "\"media_dimension\",\"page_query\",\"config\",\"has_config\",\"media\",\"env\",\"lang\"]");
    // The methods sit on the prototype, hidden from Object.keys but still writable and
    // configurable. Scripts see neither a global class nor a constructor property.
    const std::pair<const char*, std::string> cases[] = {
        {"return Object.keys(vantle)", "[]"},
        {"const p = Object.getPrototypeOf(vantle); return Object.keys(p).length + ':' + "
         "Object.getOwnPropertyNames(p).every((n) => typeof p[n] === 'function')",
         "\"0:true\""},
        {"return [typeof VantleApi, Object.getPrototypeOf(vantle).hasOwnProperty('constructor')]",
         "[\"undefined\",false]"},
        {"const d = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(vantle), 'config'); "
         "return [d.writable, d.enumerable, d.configurable]",
         "[true,false,true]"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(site.run(body), expected) << body;
}

TEST(VantleScriptApi, PromiseMethods) {
    Site site;
    // The first case takes the longest path: the script calls the engine, the extensions ask for a
    // card, and a dcard task on the pool reads the title Home from the context cached for the
    // page. Promise.all starts two calls before waiting for either and expects the answers in call
    // order. Failures of the work reach the script as ordinary Error objects that it can catch.
    const std::pair<const char*, std::string> cases[] = {
        {"return (await vantle.post_detail(id, {path: '/cards.md'})).content_html", "\"<b>quote|Home</b>\""},
        {"const p = vantle.post_detail(id, {path: '/a.md'}); return [p instanceof Promise, (await p).path]",
         "[true,\"/a.md\"]"},
        {"return (await Promise.all([vantle.post_detail(id, {path: '/a.md'}), vantle.post_detail(id, {path: "
         "'/cards.md'})]))"
         ".map((d) => d.path)",
         "[\"/a.md\",\"/cards.md\"]"},
        {"return await vantle.post_detail(id, 'x')",
         io_error("failed to convert args to HashMap: invalid type: string \"x\", expected a map")},
        {"return await vantle.nav_path(id, {from_file: '/a.md'})",
         io_error("call nav_path failed: parse nav_path arguments failed: missing field `__page_path`")},
        {"try { await vantle.nav_tree(id, {}); } catch (e) { return 'caught ' + (e instanceof Error) + ' ' + "
         "e.message; }",
         "\"caught true IO Error: call nav_tree failed: parse nav_path arguments failed: missing field `from_file`\""},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(site.run(body), expected) << body;
}

// The outer task lends its only CPU permit while it waits, so the card renders on the same pool.
TEST(VantleScriptApi, NestedCardsOnASinglePermitPool) {
    Site site(1);
    EXPECT_EQ(site.run("return (await vantle.post_detail(id, {path: '/cards.md', lazy_img: true})).content_html"),
              "\"<b>quote|Home</b>\"");
    EXPECT_EQ(site.pool->cpu_permits(), 1u);
}

TEST(VantleScriptApi, CancelledRenderCancelsItsNestedCards) {
    auto& log = vpc_test::log_lines();
    Site site;
    log.clear();
    base::async::CancelToken token;
    auto [reply, receiver] = reply_channel();
    // Queued instead of run through Site::run, which would block this thread until the answer came
    // and leave it unable to cancel the token.
    ASSERT_TRUE(
        site.pool->enqueue_task(TaskMeta{"return await vantle.post_detail(id, {path: '/slow.md'})", Site::page_data()},
                                std::move(reply), token));
    // The card task is running on the second slot.
    ASSERT_TRUE(test_support::wait_for([&] { return !log.starting_with("console|INFO|slow card running").empty(); }));
    // The test cancels just the outer task's token; the card has to learn of it through the task
    // that asked for it.
    token.cancel();
    // The component name ties this line to the nested card, so a cancellation logged for the outer
    // task cannot satisfy the check.
    const std::string cancelled =
        "vantle_publish_core::js_render::render|WARN|js render task cancelled (caller recv "
        "timeout); discarding ctx and reclaiming slot component=dcard:slow";
    test_support::wait_for([&] { return !log.starting_with(cancelled).empty(); });
    // The wait ends at the first matching line; the count then fails the test both for no line and
    // for a repeated one.
    EXPECT_EQ(log.starting_with(cancelled).size(), 1u);
    // The caller of a cancelled task gets no reply at all, not an error reply.
    EXPECT_FALSE(JsRender::recv_task_result(std::move(receiver), 5s, "outer").has_value());
    // The call's work still finishes, unobserved, and lets the engine go.
    test_support::wait_for([&] { return site.engine.use_count() == 1; });
    // The one handle left is the site's own. A higher count would mean that the cancelled call
    // still holds the engine.
    EXPECT_EQ(site.engine.use_count(), 1);
}

// The engine let go while a promise call's work runs: that work drops the last handle, and with
// it the pool, on a thread of the pool's own worker. The call still resolves, the task answers,
// and the worker leaves at once instead of waiting for itself.
TEST(VantleScriptApi, EngineDroppedDuringAPromiseCall) {
    auto& log = vpc_test::log_lines();
    Site site;
    log.clear();
    // Set before the task is queued, or the call could pass the check without stopping.
    site.extensions->hold = true;
    auto [reply, receiver] = reply_channel();
    ASSERT_TRUE(site.pool->enqueue_task(
        TaskMeta{"return (await vantle.post_detail(id, {path: '/a.md'})).path", Site::page_data()}, std::move(reply),
        base::async::CancelToken()));
    test_support::wait_for([&] { return site.extensions->held.load(); });
    ASSERT_TRUE(site.extensions->held);
    // A weak handle watches the engine without prolonging its life.
    const std::weak_ptr<engine::PublishEngine> engine = site.engine;
    // The engine still holds the pool, so this gives up one handle without ending the pool. After
    // the next line the running call alone keeps both alive.
    site.pool.reset();
    site.engine.reset();
    ASSERT_FALSE(engine.expired());  // the call's work holds the last handle
    // Lets the call finish, and with it goes the last engine handle, on the thread that runs the
    // work.
    site.extensions->let_go = true;

    // Well before the 5 s a pool's shutdown may wait for its workers.
    const auto answer = JsRender::recv_task_result(std::move(receiver), 3s, "held");
    ASSERT_TRUE(answer.has_value());
    // The outer check says that a reply came, this one that the render succeeded; both must hold
    // before the text is read.
    ASSERT_TRUE(*answer) << answer->error().display();
    EXPECT_EQ(**answer, "\"/a.md\"");
    const std::string exit = "vantle_publish_core::js_render::render|INFO|js render worker #0 exit";
    test_support::wait_for([&] { return !log.starting_with(exit).empty(); });
    EXPECT_EQ(log.starting_with(exit).size(), 1u);
    // Checked after the worker's exit line, by which time the work that held the engine is over.
    EXPECT_TRUE(engine.expired());
}

TEST(VantleScriptApi, MissedAwaitIsWarnedOnce) {
    auto& log = vpc_test::log_lines();
    Site site;
    log.clear();
    // The promise is awaited, but title is then read from the promise and not from the awaited
    // post, so it is undefined and counts as a missed await.
    const char* body = "const p = vantle.post_detail(id, {path: '/a.md'}); await p; return typeof p.title";
    EXPECT_EQ(site.run(body), "\"undefined\"");
    EXPECT_EQ(site.run(body), "\"undefined\"");
    // Logging and counting differ: two runs of the same body give one warning but a total of 2.
    EXPECT_EQ(log.starting_with("vantle_publish_core::js_render::render|WARN|vantle.post_detail()").size(), 1u);
    EXPECT_EQ(site.pool->await_guard_stats()->total(), 2u);
}

TEST(VantleRegistries, LatestRegistrationWinsAndGoneEnginesAreNotFound) {
    test_support::TempDir dir;
    site::SiteConfig settings;
    settings.work_dir = dir.str();
    // Engines made here share one folder and therefore one name, which is what makes the second
    // registration replace the first.
    const auto make = [&] {
        return std::make_shared<engine::PublishEngine>(nullptr, nullptr,
                                                       std::make_shared<const site::SiteConfig>(settings));
    };
    auto first = make();
    auto second = make();
    const auto cache = make_context_cache();
    // Creating the object also registers the engine under its name, and the lookups below depend
    // on that.
    const vantle::VantleApi api = vantle::VantleApi::create(first, cache);
    EXPECT_EQ(api.engine_name(), dir.str());
    EXPECT_EQ(vantle::get_engine(dir.str()), first);
    // The returned object is dropped at once; the registration stays behind.
    vantle::VantleApi::create(second, cache);
    EXPECT_EQ(vantle::get_engine(dir.str()), second);
    // The registry does not keep an engine alive and does not go back to an earlier one: `first`
    // still exists here, but its entry was replaced.
    second.reset();
    EXPECT_EQ(vantle::get_engine(dir.str()), nullptr);
    // The object was made from `first` yet looks its engine up by name, so it fails once the
    // latest engine under that name is gone.
    EXPECT_EQ(api.lang().error().message(), "engine not found: " + dir.str());

    // Registrations from many threads at once are all kept.
    std::vector<std::shared_ptr<engine::PublishEngine>> engines;
    // The vector keeps the engines alive, which the registry would not do. It is filled before the
    // threads start and just read by them.
    for (int i = 0; i < 64; ++i) engines.push_back(make());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // The threads take every eighth index, so the one starting at 3 registers 3, 11 and so
            // on up to 59. No two threads share a name, so a missing entry would mean that one
            // registration overwrote the result of another.
            for (int i = t; i < 64; i += 8) vantle::register_engine(dir.str() + "#" + std::to_string(i), engines[i]);
        });
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 64; ++i) EXPECT_EQ(vantle::get_engine(dir.str() + "#" + std::to_string(i)), engines[i]) << i;
}

}  // namespace
}  // namespace vantle_publish_core::js_render
