/*
 * Runs the render pool against a real script engine and checks its limits, time-outs, slot
 * recovery and shutdown. Each test builds a pool over a small script whose behaviour is chosen by
 * the task's name, queues tasks, and reads the replies as plain text. What the replies cannot
 * show, such as saturation, reclaims and worker exits, is read from captured log lines, so tests
 * clear the log just before the part they measure. Environment variables set the time-outs and
 * must be in place before the pool is built. Several checks rest on elapsed time, and the delays
 * in the script and the time-outs are chosen to fit together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/async/processors.hpp"
#include "base/async/runtime.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"
#include "tpls/js/engine.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/js_render/cpu_gate.hpp"
#include "vantle_publish_core/js_render/pool.hpp"
#include "vantle_publish_core/js_render/render_async.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

using namespace vantle_publish_core::js_render;
using namespace std::chrono_literals;
using base::json::Value;

namespace {

// The task's name picks the behaviour. "slow" waits 300 ms on a timer without keeping the thread
// busy, whereas "loop" never gives control back and has to be interrupted. The counter belongs to
// the module, so it goes on counting only while tasks land on the same slot.
constexpr const char* script = R"JS(
let calls = 0;
export async function renderPage(name, data) {
  calls++;
  if (name === 'calls') return String(calls);
  if (name === 'slow') return new Promise((done) => setTimeout(() => done('slow done'), 300));
  if (name === 'loop') for (;;) {}
  if (name === 'probe') return probe();
  if (name.startsWith('echo')) return name + ':' + data.text;
  return 'page ' + name;
}
export function renderDcard() { return ''; }
export function ping() {}
)JS";

// Kept at namespace scope because probe() is a plain function pointer and can capture nothing. The
// test reads it only after the task's reply has arrived.
std::optional<base::async::CancelToken> probed_child;

// Installs `probe()`: whether the body runs under a token and a CPU gate; keeps a nested token.
base::Result<void> install_probe(JSContext* cx, JSObject* global, const std::shared_ptr<JsRenderContextCache>&) {
    JS::RootedObject g(cx, global);
    auto probe = [](JSContext*, unsigned argc, JS::Value* vp) {
        JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
        probed_child = JsRender::task_cancel_token();
        CpuGate* gate = current_cpu_gate();
        // True needs both a current cancel token and a CPU gate that holds its permit at this
        // moment; either one missing gives false.
        args.rval().setBoolean(current_render_cancel().has_value() && gate && gate->holds());
        return true;
    };
    if (!JS_DefineFunction(cx, g, "probe", probe, 0, 0)) return base::err::fail(tpls::js::take_exception_summary(cx));
    return {};
}

// The directory is declared before the pool, so it is destroyed after it and the script file
// outlives this object's hold on the pool.
struct Pool {
    test_support::TempDir dir;
    std::shared_ptr<JsRenderPool> pool;

    Pool(std::size_t workers, std::size_t slots, std::size_t cpu, std::shared_ptr<const BootHook> hook = nullptr) {
        dir.write("theme/render.js", script);
        auto made = JsRenderPool::with_limits(workers, dir / "theme/render.js", std::move(hook), slots, cpu);
        EXPECT_TRUE(made.has_value());
        pool = std::move(*made);
    }
};

// Folds the three possible endings into one string: "none" when no outcome came, the html on
// success, and the displayed error otherwise, such as "RENDER_ERROR: render component timeout".
std::string text(const std::optional<TaskOutcome>& outcome) {
    if (!outcome) return "none";
    return *outcome ? **outcome : outcome->error().display();
}

TaskMeta task(std::string name) { return TaskMeta{std::move(name), {}}; }

// The answer to a task, waited for longer than any watchdog of these tests.
std::string answer(const JsRenderPool& pool, std::string name) {
    // Goes through the queue and waits on the reply itself instead of calling render_sync, whose
    // wait is cut off by the pool's watchdog. "refused" means the pool did not take the task,
    // "none" that it took it but no outcome came.
    auto [tx, rx] = reply_channel();
    if (!pool.enqueue_task(task(name), std::move(tx), base::async::CancelToken())) return "refused";
    return text(JsRender::recv_task_result(std::move(rx), 30s, name));
}

const std::string target = "vantle_publish_core::js_render::render|";

}  // namespace

TEST(JsRenderPoolLimits, EnvironmentAndWorkerCount) {
    // One leading plus is allowed, but a space, a minus or a lack of digits gives no value. The
    // last two rows sit on the edge of 64 bits: the largest value is read, and one more is
    // rejected instead of wrapping round.
    const std::pair<const char*, std::optional<std::uint64_t>> numbers[] = {
        {"4", 4},
        {"+4", 4},
        {" 4", std::nullopt},
        {"-3", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& [raw, expected] : numbers) {
        test_support::EnvVar v("QUILLO_TEST_NUMBER", raw);
        EXPECT_EQ(read_env_u64("QUILLO_TEST_NUMBER"), expected) << raw;
    }
    // Pools can be created over a script that does not exist, because the workers read it later on
    // their own threads. That lets the limits be checked without booting an engine.
    test_support::TempDir dir;
    const auto missing = dir / "missing.js";
    // Text that is not a number falls back to 8 slots, while a number below 2 is raised to 2. The
    // worker count of 0 passed to create below becomes 1.
    const std::pair<const char*, std::size_t> pools[] = {{"+4", 4}, {" 4", 8}, {"1", 2}, {"0", 2}, {"abc", 8}};
    for (const auto& [raw, expected] : pools) {
        test_support::EnvVar v("VANTLE_JS_RENDER_CTX_POOL", raw);
        auto pool = JsRenderPool::create(0, missing, nullptr);
        ASSERT_TRUE(pool.has_value());
        EXPECT_EQ((*pool)->ctx_pool_size(), expected) << raw;
        EXPECT_EQ((*pool)->workers(), 1u);
    }
    {
        // Zero permits would leave every render waiting for the CPU, so the count is raised to 1.
        // Without the variable it is the number of processors.
        test_support::EnvVar v("VANTLE_JS_RENDER_CPU_PERMITS", "0");
        EXPECT_EQ((*JsRenderPool::create(1, missing, nullptr))->cpu_permits(), 1u);
    }
    EXPECT_EQ((*JsRenderPool::create(1, missing, nullptr))->cpu_permits(), base::async::available_processors());

    struct Timeouts {
        const char* watchdog;
        const char* component;
        std::uint64_t recv_ms;
        std::uint64_t component_ms;
        bool warned;
    };
    // The component limit defaults to four fifths of the watchdog, 24000 of 30000 ms, and may not
    // exceed it: 30 s is cut to 24000 with a warning, 10 s is kept. Zero seconds becomes one for
    // either variable, which gives 1000 and 800 in the second row. Text that is no number counts
    // as unset and does not warn.
    const Timeouts timeouts[] = {
        {nullptr, nullptr, 30000, 24000, false}, {"0", nullptr, 1000, 800, false},
        {nullptr, "30", 30000, 24000, true},     {nullptr, "10", 30000, 10000, false},
        {nullptr, "0", 30000, 1000, false},      {nullptr, "x", 30000, 24000, false},
    };
    auto& log = vpc_test::log_lines();
    for (const auto& t : timeouts) {
        test_support::EnvVar w("VANTLE_JS_RENDER_RECV_TIMEOUT_SECS", t.watchdog);
        test_support::EnvVar c("VANTLE_JS_RENDER_COMPONENT_TIMEOUT_SECS", t.component);
        // Cleared for each row, so that the warning counted below can only come from this row's
        // pool.
        log.clear();
        auto pool = *JsRenderPool::create(1, missing, nullptr);
        EXPECT_EQ(pool->recv_timeout_ms(), t.recv_ms);
        EXPECT_EQ(pool->component_timeout_ms(), t.component_ms);
        EXPECT_EQ(log.starting_with(target + "WARN|VANTLE_JS_RENDER_COMPONENT_TIMEOUT_SECS").size(),
                  t.warned ? 1u : 0u);
    }
    // A count is used only when the flag is true and the count is not zero. Otherwise it is half
    // the processors, and at least one.
    EXPECT_EQ(js_render_worker_count(true, 3), 3u);
    EXPECT_EQ(js_render_worker_count(false, 0), std::max<std::size_t>(base::async::available_processors() / 2, 1));
    EXPECT_EQ(js_render_worker_count(true, 0), js_render_worker_count(false, 0));
}

TEST(JsRenderPool, AWorkerAdmitsOneTaskPerFreeSlot) {
    auto& log = vpc_test::log_lines();
    // Four CPU permits for two slots, so the slots are what holds the third task back.
    Pool p(1, 2, 4);
    // Waiting for one render first keeps the engine's boot time out of the measurement.
    EXPECT_EQ(text(p.pool->render_sync(task("warm"))), "page warm");
    log.clear();
    std::vector<ReplyReceiver> replies;
    // Taken before the first task is queued, so the lower bound below holds however long queueing
    // takes.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        auto [tx, rx] = reply_channel();
        ASSERT_TRUE(p.pool->enqueue_task(task("slow"), std::move(tx), base::async::CancelToken()));
        replies.push_back(std::move(rx));
    }
    std::vector<std::chrono::milliseconds> took;
    for (auto& rx : replies) {
        EXPECT_EQ(text(JsRender::recv_task_result(std::move(rx), 10s, "slow")), "slow done");
        took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
    }
    // Two tasks run together for 300 ms and the third starts when one of them ends, so it cannot
    // finish before 600 ms.
    EXPECT_GE(took[2].count(), 600);  // the third waited for a slot
    const auto saturated = log.starting_with(target + "DEBUG|js render ctx pool saturated");
    ASSERT_FALSE(saturated.empty());
    EXPECT_EQ(saturated.front(),
              target +
                  "DEBUG|js render ctx pool saturated: worker keeps reclaiming finished tasks until a "
                  "slot frees up in_flight=2");
    EXPECT_FALSE(log.starting_with(target + "DEBUG|js render ctx pool has a free slot again").empty());
}

TEST(JsRenderPool, ManyTasksInFlightEachGetTheirOwnAnswer) {
    // Two workers with four slots each serve 72 clients, so tasks keep queueing and slots keep
    // being reused. An answer delivered to the wrong caller would show.
    Pool p(2, 4, 2);
    // Short names fit in the string itself, long ones do not; both must travel intact.
    const auto name_of = [](std::size_t client, std::size_t round) {
        return "echo" + std::to_string(client) + (client % 2 ? std::string(40, '-') : std::string()) + "/" +
               std::to_string(round);
    };
    // Name and text both depend on the client, which makes each expected answer traceable. Client
    // 1 in round 0 sends "echo1", forty dashes and "/0" with fifty times "b"; client 3 sends only
    // "ddd".
    const auto text_of = [](std::size_t client) { return std::string(client % 3 ? 50 : 3, 'a' + client % 26); };
    constexpr std::size_t clients = 64, rounds = 4;
    // Sized once up front, because the coroutines keep references to the elements. Each client
    // appends to its own element only, so no lock is needed.
    std::vector<std::vector<std::string>> answers(clients + 8);
    base::async::Runtime runtime(base::async::RuntimeOptions{.io_threads = 2, .blocking_threads = 1});
    std::vector<base::async::TaskHandle<void>> waiting;
    // The coroutine lambda captures nothing and takes all it needs as parameters. The closure is
    // gone at the end of this statement, while parameters live in the coroutine's frame; captures
    // would dangle after the first suspension.
    for (std::size_t c = 0; c < clients; ++c)
        waiting.push_back(
            runtime.spawn([](const JsRenderPool& pool, std::string data_text, std::vector<std::string>& out,
                             auto name_of, std::size_t client) -> base::async::Task<void> {
                for (std::size_t r = 0; r < rounds; ++r) {
                    TaskMeta meta{name_of(client, r), base::json::Object{{"text", Value(data_text)}}};
                    auto outcome = co_await render(pool, std::move(meta));
                    out.push_back(text(outcome));
                }
            }(*p.pool, text_of(c), answers[c], name_of, c)));
    // Eight more clients block in render_sync on plain threads, so both ways of calling the pool
    // compete for the same slots.
    std::vector<std::thread> blocking;
    for (std::size_t c = clients; c < clients + 8; ++c)
        blocking.emplace_back([&, c] {
            for (std::size_t r = 0; r < rounds; ++r)
                answers[c].push_back(text(p.pool->render_sync(TaskMeta{name_of(c, r), {{"text", Value(text_of(c))}}})));
        });
    // All writers must have ended before the answers are read below.
    for (auto& w : waiting) w.join();
    for (auto& t : blocking) t.join();
    for (std::size_t c = 0; c < clients + 8; ++c) {
        // Has to stop the test on a mismatch, since the loop below indexes up to rounds.
        ASSERT_EQ(answers[c].size(), rounds) << c;
        for (std::size_t r = 0; r < rounds; ++r) EXPECT_EQ(answers[c][r], name_of(c, r) + ":" + text_of(c)) << c;
    }
}

TEST(JsRenderPool, TasksInARowShareASlotAndSeeTheirTokenAndGate) {
    Pool p(1, 2, 2, std::make_shared<const BootHook>(install_probe));
    // The worker hands out the slot returned last, so the second task meets the same module and
    // counts to 2. On the other slot it would have answered "1".
    EXPECT_EQ(text(p.pool->render_sync(task("calls"))), "1");
    EXPECT_EQ(text(p.pool->render_sync(task("calls"))), "2");

    base::async::CancelToken token;
    auto [tx, rx] = reply_channel();
    ASSERT_TRUE(p.pool->enqueue_task(task("probe"), std::move(tx), token));
    EXPECT_EQ(text(JsRender::recv_task_result(std::move(rx), 10s, "probe")), "true");
    ASSERT_TRUE(probed_child);
    // The end of the task does not cancel its nested token; only the caller's token does, as the
    // next lines check.
    EXPECT_FALSE(probed_child->cancelled());
    token.cancel();
    EXPECT_TRUE(probed_child->cancelled());  // nested renders are children of the task's token

    // The same link without a task: a token asked for inside the scope is a child of outer, and
    // once the scope ends no token is current on this thread.
    base::async::CancelToken outer;
    {
        SyncRenderCancelScope scope(outer);
        auto nested = JsRender::task_cancel_token();
        outer.cancel();
        EXPECT_TRUE(nested.cancelled());
    }
    EXPECT_FALSE(current_render_cancel().has_value());
}

TEST(JsRenderPool, TimeOutsStopScriptsAndSlotsAreReclaimed) {
    auto& log = vpc_test::log_lines();
    test_support::EnvVar w("VANTLE_JS_RENDER_RECV_TIMEOUT_SECS", "0");  // 1 s watchdog, 800 ms per component
    Pool p(1, 2, 1);
    log.clear();
    // One permit: the second task times out while it waits for the CPU.
    std::vector<ReplyReceiver> replies;
    // The order matters: "loop" must be first to take the only CPU permit, so that "slow" spends
    // its 800 ms waiting for it.
    for (const char* name : {"loop", "slow"}) {
        auto [tx, rx] = reply_channel();
        ASSERT_TRUE(p.pool->enqueue_task(task(name), std::move(tx), base::async::CancelToken()));
        replies.push_back(std::move(rx));
    }
    for (auto& rx : replies)
        EXPECT_EQ(text(JsRender::recv_task_result(std::move(rx), 10s, "t")), "RENDER_ERROR: render component timeout");
    // One line for the task that ran and one for the task that never got the CPU: both waits count
    // against the same limit.
    EXPECT_EQ(log.starting_with(target + "ERROR|render component timeout").size(), 2u);
    EXPECT_NE(log.starting_with(target + "ERROR|render component timeout").front().find("timeout_ms=800"),
              std::string::npos);
    EXPECT_EQ(answer(*p.pool, "after"), "page after");  // the endless loop let go of its slot and permit
}

TEST(JsRenderPool, TheWatchdogCancelsATaskThatThenSendsNothing) {
    auto& log = vpc_test::log_lines();
    test_support::EnvVar w("VANTLE_JS_RENDER_RECV_TIMEOUT_SECS", "0");
    // The loops take both slots and are stopped after 800 ms. Only then can "slow" start, and its
    // 300 ms would end near 1100 ms, past the caller's watchdog of 1000 ms. It is therefore cut
    // off while running, well before its own 800 ms are up.
    Pool p(1, 2, 2);
    log.clear();
    std::vector<ReplyReceiver> busy;
    for (int i = 0; i < 2; ++i) {
        auto [tx, rx] = reply_channel();
        ASSERT_TRUE(p.pool->enqueue_task(task("loop"), std::move(tx), base::async::CancelToken()));
        busy.push_back(std::move(rx));
    }
    // Queued behind two endless loops, the task is still running when its caller's watchdog expires.
    EXPECT_EQ(text(p.pool->render_sync(task("slow"))), "none");
    EXPECT_EQ(log.starting_with(target + "ERROR|js_render recv watchdog timeout").size(), 1u);
    // The caller gives up first and the worker notices the cancellation afterwards on its own
    // thread, so the line may still be on its way.
    test_support::wait_for([&] { return !log.starting_with(target + "WARN|js render task cancelled").empty(); });
    EXPECT_EQ(log.starting_with(target + "WARN|js render task cancelled"),
              std::vector<std::string>{
                  target + "WARN|js render task cancelled (caller recv timeout); discarding ctx and reclaiming slot "
                           "component=slow"});
    EXPECT_EQ(answer(*p.pool, "after"), "page after");
}

TEST(JsRenderPool, AFailedReclaimShrinksTheBudget) {
    auto& log = vpc_test::log_lines();
    test_support::EnvVar w("VANTLE_JS_RENDER_RECV_TIMEOUT_SECS", "0");
    // Shared and atomic because the hook is called from the pool's threads, not from the test's.
    auto boots = std::make_shared<std::atomic<int>>(0);
    Pool p(1, 2, 2, std::make_shared<const BootHook>([boots](JSContext*, JSObject*, const auto&) -> base::Result<void> {
               // fetch_add returns the count before this boot, so boots 0 and 1 fill the two slots
               // and the reclaim, boot 2, fails.
               if (boots->fetch_add(1) >= 2) return base::err::fail("no more");
               return {};
           }));
    EXPECT_EQ(answer(*p.pool, "loop"), "RENDER_ERROR: render component timeout");
    // The reply can arrive before the reclaim has been tried. Queueing the next tasks earlier
    // could let them start while the budget is still unsettled.
    test_support::wait_for([&] { return !log.starting_with(target + "ERROR|ctx slot reclaim failed").empty(); });
    EXPECT_EQ(log.starting_with(target + "ERROR|ctx slot reclaim failed").size(), 1u);
    log.clear();
    std::vector<ReplyReceiver> replies;
    for (int i = 0; i < 2; ++i) {
        auto [tx, rx] = reply_channel();
        ASSERT_TRUE(p.pool->enqueue_task(task("slow"), std::move(tx), base::async::CancelToken()));
        replies.push_back(std::move(rx));
    }
    // Both tasks are still answered, one after the other, on the slot that is left.
    for (auto& rx : replies) EXPECT_EQ(text(JsRender::recv_task_result(std::move(rx), 10s, "slow")), "slow done");
    // The permit of the lost slot was forgotten, so one running task now saturates the worker:
    // in_flight=1 where a full pool would say 2.
    EXPECT_EQ(log.starting_with(target + "DEBUG|js render ctx pool saturated").front(),
              target +
                  "DEBUG|js render ctx pool saturated: worker keeps reclaiming finished tasks until a slot frees up "
                  "in_flight=1");
}

TEST(JsRenderPool, AWorkerThatLostEverySlotBootsOneAgainAfterABackOff) {
    auto& log = vpc_test::log_lines();
    test_support::EnvVar w("VANTLE_JS_RENDER_RECV_TIMEOUT_SECS", "0");
    auto boots = std::make_shared<std::atomic<int>>(0);
    // The two first boots serve, the two reclaims fail, later boots serve again.
    Pool p(1, 2, 2, std::make_shared<const BootHook>([boots](JSContext*, JSObject*, const auto&) -> base::Result<void> {
               const int n = boots->fetch_add(1);
               // Boots 2 and 3 are the reclaims after the two loops. Boot 4 is the worker's own
               // repair and succeeds.
               if (n == 2 || n == 3) return base::err::fail("not now");
               return {};
           }));
    log.clear();
    // Started before the loops are queued, since both waits added up below begin later than this.
    const auto started = std::chrono::steady_clock::now();
    std::vector<ReplyReceiver> loops;
    for (int i = 0; i < 2; ++i) {
        auto [tx, rx] = reply_channel();
        ASSERT_TRUE(p.pool->enqueue_task(task("loop"), std::move(tx), base::async::CancelToken()));
        loops.push_back(std::move(rx));
    }
    for (auto& rx : loops)
        EXPECT_EQ(text(JsRender::recv_task_result(std::move(rx), 10s, "loop")),
                  "RENDER_ERROR: render component timeout");
    // Once both reclaims have failed, the worker has no slot and no task in flight, which is what
    // starts the back-off.
    test_support::wait_for([&] { return log.starting_with(target + "ERROR|ctx slot reclaim failed").size() >= 2; });
    ASSERT_EQ(log.starting_with(target + "ERROR|ctx slot reclaim failed").size(), 2u);
    // The task stays in the queue during the back-off, because a worker without a free slot does
    // not read the queue. render_sync would give up after its one-second watchdog, so the longer
    // wait of answer is needed.
    EXPECT_EQ(answer(*p.pool, "after"), "page after");
    // The loops' 800 ms, then the first back-off of one second, from before the loops were queued
    // (the back-off may have begun before the test saw the lines).
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1800ms);
    // Two first boots, two failed reclaims and one repair. A higher count would mean that the
    // worker went on booting after it had a slot again.
    EXPECT_EQ(boots->load(), 5);
}

// A theme reload puts a new pool in the engine while a page render waits for tasks it queued on
// the old one: they are answered, and the old pool shuts down once that render lets it go.
TEST(JsRenderPool, TasksQueuedOnAPoolTheEngineReplacesAreAnswered) {
    vantle_publish_core::engine::PublishEngine engine(nullptr, nullptr,
                                                      std::make_shared<const vantle_publish_core::site::SiteConfig>());
    Pool first(1, 1, 1), second(1, 1, 1);
    engine.set_js_render(first.pool);
    std::vector<ReplyReceiver> replies;
    {
        // Stands for the page render that took the pool before the reload. Holding it is what
        // keeps the old pool running after the engine moves on.
        const auto taken = engine.must_js_render().value();
        for (int i = 0; i < 3; ++i) {
            auto [tx, rx] = reply_channel();
            ASSERT_TRUE(taken->enqueue_task(task("slow"), std::move(tx), base::async::CancelToken()));
            replies.push_back(std::move(rx));
        }
        engine.set_js_render(second.pool);
        // The replaced pool does more than finish its backlog: it still accepts new tasks for as
        // long as taken lives.
        EXPECT_EQ(answer(*first.pool, "after"), "page after");
        for (auto& rx : replies) EXPECT_EQ(text(JsRender::recv_task_result(std::move(rx), 10s, "slow")), "slow done");
    }
    // The test's own pointer keeps the object alive but not in service: letting go of taken was
    // enough to shut it down.
    EXPECT_EQ(answer(*first.pool, "late"), "refused");
    EXPECT_EQ(text(engine.must_js_render().value()->render_sync(task("new"))), "page new");
}

TEST(JsRenderPool, ShutdownAndMissingScripts) {
    auto& log = vpc_test::log_lines();
    {
        Pool p(2, 2, 2);
        EXPECT_EQ(text(p.pool->render_sync(task("a"))), "page a");
        log.clear();
        p.pool->shutdown();  // returns once both workers have left, their exit lines logged
        // ...and hold nothing of the script engine any more: the process may end at once.
        EXPECT_EQ(p.pool->context_cache().use_count(), 1);
        base::async::CancelToken token;
        auto [tx, rx] = reply_channel();
        EXPECT_FALSE(p.pool->enqueue_task(task("late"), std::move(tx), token));
        // A refused task leaves the caller's token alone, so the caller can still use it
        // elsewhere.
        EXPECT_FALSE(token.cancelled());
        EXPECT_EQ(text(p.pool->render_sync(task("late"))), "none");
        // One warning from enqueue_task and one from render_sync, which reports "none" at once
        // instead of waiting for the watchdog.
        EXPECT_EQ(log.starting_with(target + "WARN|js render instance already shut down").size(), 2u);
        for (const char* worker : {"0", "1"})
            EXPECT_EQ(log.starting_with(target + "INFO|js render worker #" + worker + " exit").size(), 1u);
    }
    test_support::TempDir dir;
    // Each worker ends as soon as it fails to read the script, and the queue closes when the last
    // one has gone. Until then tasks may still be accepted, hence the repeated attempts.
    auto pool = *JsRenderPool::with_limits(2, dir / "missing.js", nullptr, 2, 2);
    EXPECT_TRUE(test_support::wait_for([&] {
        auto [tx, rx] = reply_channel();
        return !pool->enqueue_task(task("x"), std::move(tx), base::async::CancelToken());
    }));
    // The failure is that of a closed channel and not the "already shut down" warning, since
    // nobody called shutdown on this pool.
    EXPECT_FALSE(
        log.starting_with(target + "ERROR|send task failed, component: x, error: sending on a closed channel").empty());
    // Both workers try the script for themselves, so the error appears twice. The path is part of
    // the prefix and keeps lines about other files out of the count.
    EXPECT_EQ(log.starting_with(target + "ERROR|read js render script failed: " + (dir / "missing.js").string()).size(),
              2u);
}
