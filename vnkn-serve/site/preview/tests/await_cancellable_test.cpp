// The cancellable waits of an export: the work's result or error when it ends, nothing once the
// flag is seen, a finished result ahead of a flag seen at the same time, and the work unwound
// when it loses or when the awaiting task is aborted.

#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include "base/async/runtime.hpp"
#include "base/async/timer.hpp"
#include "preview/await_cancellable.hpp"
#include "support/wait_for.hpp"

namespace await_cancellable_test {

using base::async::Task;
using vnkn_serve::preview::await_cancellable;
using vnkn_serve::preview::kCancelCheckPeriod;
using Outcome = std::expected<int, std::string>;

// Sets its flag when the work holding it is unwound.
struct Unwound {
    std::shared_ptr<std::atomic<bool>> seen = std::make_shared<std::atomic<bool>>(false);
    // Moved into the coroutine's frame; only the frame's copy marks.
    struct Mark {
        std::shared_ptr<std::atomic<bool>> seen;
        explicit Mark(std::shared_ptr<std::atomic<bool>> s) : seen(std::move(s)) {}
        Mark(Mark&& other) noexcept : seen(std::move(other.seen)) {}
        ~Mark() {
            if (seen) *seen = true;
        }
    };
    Mark mark() const { return Mark{seen}; }
};

Task<Outcome> answer(Outcome out) { co_return out; }

Task<Outcome> after(std::chrono::milliseconds wait, int value) {
    co_await base::async::sleep_for(wait);
    co_return value;
}

Task<Outcome> forever([[maybe_unused]] Unwound::Mark mark) {
    co_await base::async::sleep_for(std::chrono::hours(1));
    co_return 0;
}

// Raises the flag once the work has started, then waits for ever.
Task<Outcome> raise_then_wait(std::atomic<bool>& flag, [[maybe_unused]] Unwound::Mark mark) {
    flag = true;
    co_await base::async::sleep_for(std::chrono::hours(1));
    co_return 0;
}

class AwaitCancellable : public ::testing::Test {
protected:
    base::async::Runtime rt{{.io_threads = 2, .blocking_threads = 2, .name = "cancel-test"}};
    std::atomic<bool> flag{false};

    std::optional<Outcome> run(Task<Outcome> work) {
        auto joined = rt.spawn(await_cancellable(flag, std::move(work))).join();
        EXPECT_TRUE(joined) << joined.error().display_chain();
        return joined ? std::move(*joined) : std::nullopt;
    }
};

TEST_F(AwaitCancellable, GivesTheResultOrTheErrorOfWorkThatEnds) {
    EXPECT_EQ(run(answer(5)), Outcome(5));
    EXPECT_EQ(run(answer(std::unexpected("broken"))), Outcome(std::unexpected("broken")));
    EXPECT_EQ(run(after(3 * kCancelCheckPeriod, 9)), Outcome(9));
}

TEST_F(AwaitCancellable, GivesNothingOnceTheFlagIsSeenAndUnwindsTheWork) {
    Unwound unwound;
    EXPECT_FALSE(run(raise_then_wait(flag, unwound.mark())).has_value());
    EXPECT_TRUE(*unwound.seen);
}

TEST_F(AwaitCancellable, AFinishedResultWinsOverTheFlag) {
    flag = true;
    EXPECT_EQ(run(answer(1)), Outcome(1));
    // Work that ends before the watcher's first look wins though the flag is already up.
    EXPECT_EQ(run(after(kCancelCheckPeriod / 4, 2)), Outcome(2));
}

TEST_F(AwaitCancellable, AbortingTheAwaitingTaskCancelsTheWork) {
    Unwound unwound;
    auto task = rt.spawn(await_cancellable(flag, forever(unwound.mark())));
    task.abort();
    auto joined = task.join();
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().message(), "task was cancelled");
    EXPECT_TRUE(test_support::wait_for([&] { return unwound.seen->load(); }));
}

}  // namespace await_cancellable_test
