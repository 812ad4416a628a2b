/*
 * Runs each call of the engine as a job in a separate worker process. A job waits for its turn,
 * takes an id, starts a worker if none is alive, sends the request and reads the answer and its
 * blobs, which a reader function turns into the caller's type. The worker is kept from job to job;
 * a failed exchange or an unusable answer ends it, and the next job starts another. Holding the
 * turn is what protects the worker, the ids and the failure count.
 */
#include "vantle_typst/engine.hpp"

#include "base/log/log.hpp"
#include "base/os/temp_folder.hpp"
#include "protocol.hpp"
#include "worker_process.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantle_typst::engine {

namespace {

constexpr std::string_view LOG_TARGET = "vantle_typst::worker";
// Between jobs the transfer file keeps up to this many bytes, so the memory of a usual file set is
// not set up again for every job.
constexpr std::uint64_t KEEP_TRANSFER_BYTES = std::uint64_t{64} << 20;

// A private folder of the engine (the worker's data and cache homes), made when the first
// worker starts and removed with the engine.
std::expected<base::os::TempFolder, std::error_code> make_private_folder() {
    std::error_code ec;
    auto folder = base::os::TempFolder::make(std::filesystem::temp_directory_path(ec), "quillo-typst-");
    if (folder) {
        std::filesystem::create_directories(folder->path() / "data", ec);
        std::filesystem::create_directories(folder->path() / "cache", ec);
    }
    return folder;
}

// Jobs take turns in the order they arrived.
class FifoTurn {
public:
    // Holds the turn for its lifetime: the constructor blocks until the caller's ticket is served,
    // the destructor passes the turn on, also when an exception leaves the job.
    class Held {
    public:
        explicit Held(FifoTurn& turn) : turn_(turn) {
            std::unique_lock lock(turn_.mutex_);
            // The first caller draws ticket 0, which equals serving_, and goes straight in; the
            // next draws 1 and sleeps until the first has raised serving_ to 1.
            const std::uint64_t ticket = turn_.next_ticket_++;
            turn_.changed_.wait(lock, [&] { return turn_.serving_ == ticket; });
        }
        ~Held() {
            {
                std::lock_guard lock(turn_.mutex_);
                ++turn_.serving_;
            }
            // Wakes all waiters, since each waits for its own ticket; waking just one could pick a
            // thread whose ticket is not up and leave the right one asleep.
            turn_.changed_.notify_all();
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        FifoTurn& turn_;
    };

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
};

// Divides as floating point to keep fractions: 1500 ms gives "1.5".
std::string seconds_text(std::chrono::milliseconds ms) { return fmt::format("{}", ms.count() / 1000.0); }

}  // namespace

struct Engine::Impl {
    Settings settings;
    // Declared before the worker so that it is destroyed after it: the worker's homes must outlive
    // the worker object.
    std::optional<base::os::TempFolder> private_folder;
    FifoTurn turn;
    // Guarded by the turn; `pid` also read by worker_pid() under its own lock.
    std::optional<detail::WorkerProcess> worker;
    std::uint64_t next_id = 1;
    unsigned consecutive_failures = 0;
    // Separate from the turn, so that reading the pid does not wait for a running job.
    mutable std::mutex pid_mutex;
    std::optional<pid_t> pid;

    explicit Impl(Settings s) : settings(std::move(s)) {}

    void set_pid(std::optional<pid_t> p) {
        std::lock_guard lock(pid_mutex);
        pid = p;
    }

    void drop_worker() {
        worker.reset();
        set_pid(std::nullopt);
    }

    // A failing worker waits before the next start: 0.1 s after the second failure in a row,
    // doubling up to 5 s.
    void back_off() const {
        if (consecutive_failures < 2) return;
        // Two failures give shift 0 and 100 ms, three give 200 ms, seven 3200 ms; eight give 6400
        // ms, cut to 5000. Capping the shift at 6 keeps it valid however long the row of failures
        // grows.
        const unsigned shift = std::min(consecutive_failures - 2, 6u);
        const auto pause = std::min(std::chrono::milliseconds(100) * (1u << shift), std::chrono::milliseconds(5000));
        std::this_thread::sleep_for(pause);
    }

    // Leaves a live worker in place on success. A worker found gone between jobs is logged and
    // replaced without counting as a failure; a failed start counts.
    base::Result<void> ensure_worker() {
        if (worker && worker->gone()) {
            base::log::warn(LOG_TARGET, "{}", worker->exit_text());
            drop_worker();
        }
        if (worker) return {};
        if (!private_folder) {
            auto made = make_private_folder();
            if (!made) return base::err::fail("typst worker failed to start: no private folder");
            private_folder.emplace(std::move(*made));
        }
        // Sleeps while the turn is held, so the jobs queued behind wait as well.
        back_off();
        auto started = detail::WorkerProcess::start(settings, private_folder->path());
        if (!started) {
            ++consecutive_failures;
            return std::unexpected(started.error());
        }
        worker.emplace(std::move(*started));
        set_pid(worker->pid());
        return {};
    }

    // Ends the worker after a failed exchange and answers the job's error.
    base::Error fail_exchange(detail::WorkerProcess::Failure failure, const std::string& reason,
                              std::chrono::milliseconds timeout) {
        using Failure = detail::WorkerProcess::Failure;
        // Needs a worker in place, as most branches call end() on it; every path drops it, so
        // callers must not use it afterwards.
        ++consecutive_failures;
        switch (failure) {
            case Failure::TimedOut: {
                const std::string how = worker->end();
                base::log::warn(LOG_TARGET, "{}", how);
                drop_worker();
                return base::Error("typst worker timed out after " + seconds_text(timeout) + " s");
            }
            // The process has already ended, so there is nothing to end, only the handle to drop.
            case Failure::Exited: drop_worker(); return base::Error(reason);
            case Failure::Outgrown:
                worker->end();
                drop_worker();
                return base::Error(reason);
            case Failure::Malformed:
            case Failure::None: break;
        }
        worker->end();
        drop_worker();
        return base::Error("typst worker sent a malformed answer: " + reason);
    }

    struct Reply {
        base::json::Value result;
        std::vector<std::string> blobs;
    };

    base::Result<Reply> call(const detail::Request& request, std::uint64_t id, std::chrono::milliseconds timeout) {
        if (auto ready = ensure_worker(); !ready) return std::unexpected(ready.error());
        // Set after the worker is ready, so back-off and start do not use up the job's time.
        const auto deadline = detail::WorkerProcess::Clock::now() + timeout;
        using Failure = detail::WorkerProcess::Failure;
        auto exchange = worker->exchange(request, deadline);
        if (exchange.failure != Failure::None)
            return std::unexpected(fail_exchange(exchange.failure, exchange.reason, timeout));
        auto answer = detail::read_answer(exchange.answer, id);
        if (!answer && answer.error().find<detail::MalformedAnswer>()) {
            worker->end();
            drop_worker();
            ++consecutive_failures;
            return std::unexpected(answer.error());
        }
        // Any other error is taken as the worker's proper answer that the job failed: the worker
        // stays, and the row of failures ends as after a success.
        if (!answer) {
            consecutive_failures = 0;
            return std::unexpected(answer.error());
        }
        Reply reply{std::move(answer->result), {}};
        if (!answer->blobs.empty()) {
            auto blobs = worker->read_blobs(answer->blobs);
            if (blobs.failure != Failure::None)
                return std::unexpected(fail_exchange(blobs.failure, blobs.reason, timeout));
            reply.blobs = std::move(blobs.blobs);
        }
        // Checked last, after the blobs are read: a worker that has grown too large fails this job
        // too, and its finished reply is discarded.
        if (auto grown = worker->outgrown()) return std::unexpected(fail_exchange(Failure::Outgrown, *grown, timeout));
        consecutive_failures = 0;
        return reply;
    }

    // `build` makes the request from the job's id, and `read` turns the reply into the result,
    // whose type is also the job's. The turn is held until `read` has returned.
    template <class Build, class Read>
    auto job(std::chrono::milliseconds timeout, Build build, Read read) -> decltype(read(std::declval<Reply&>())) {
        FifoTurn::Held held(turn);
        const std::uint64_t id = next_id++;
        auto reply = call(build(id), id, timeout);
        // Runs after failed jobs too if the worker survived. The reply's blobs are strings of
        // their own by now, so shrinking does not touch them.
        if (worker) worker->shrink_transfer(KEEP_TRANSFER_BYTES);
        if (!reply) return std::unexpected(reply.error());
        auto out = read(*reply);
        if (!out && worker) {
            // An answer of the wrong shape: the worker is not the one we speak to.
            worker->end();
            drop_worker();
        }
        return out;
    }
};

Engine::Engine(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

// Defined here because destroying Impl needs its full type.
Engine::~Engine() = default;

base::Result<CompileOutcome> Engine::compile(const CompileJob& job) {
    // The lambdas may capture the caller's arguments by reference, since the job finishes before
    // this returns.
    return impl_->job(
        job.timeout.value_or(impl_->settings.compile_timeout),
        [&](std::uint64_t id) { return detail::compile_request(id, job); },
        [&](Impl::Reply& r) { return detail::compile_outcome(r.result, r.blobs, job.format); });
}

base::Result<FormatOutcome> Engine::format(std::string_view text, const FormatConfig& config) {
    return impl_->job(
        impl_->settings.format_timeout, [&](std::uint64_t id) { return detail::format_request(id, text, config); },
        [](Impl::Reply& r) { return detail::format_outcome(r.result, r.blobs); });
}

base::Result<std::vector<std::string>> Engine::syntax_kinds(std::string_view text) {
    return impl_->job(
        impl_->settings.format_timeout, [&](std::uint64_t id) { return detail::kinds_request(id, text); },
        [](Impl::Reply& r) { return detail::kinds_of(r.result); });
}

base::Result<std::vector<Conversion>> Engine::convert(const std::vector<std::string>& latex) {
    // Nothing to convert: answers without taking a turn or starting a worker.
    if (latex.empty()) return std::vector<Conversion>{};
    return impl_->job(
        impl_->settings.convert_timeout, [&](std::uint64_t id) { return detail::convert_request(id, latex); },
        [&](Impl::Reply& r) { return detail::conversions(r.result, latex.size()); });
}

base::Result<Versions> Engine::versions() {
    return impl_->job(
        impl_->settings.versions_timeout, [](std::uint64_t id) { return detail::versions_request(id); },
        [](Impl::Reply& r) { return detail::versions_of(r.result); });
}

// None before the first worker starts and after one is dropped; the process may have ended since
// the pid was stored.
std::optional<pid_t> Engine::worker_pid() const {
    std::lock_guard lock(impl_->pid_mutex);
    return impl_->pid;
}

}  // namespace vantle_typst::engine
