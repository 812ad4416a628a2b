/*
 * Runs one node worker: starts it, trades a request line for an answer line under a deadline, and
 * keeps its exit status and last error lines for messages. A worker is handed out only after its
 * ready line. For a job, exchange stores the blobs and sends the line, then read_blobs fetches the
 * answer's blobs before the next exchange overwrites the shared file. After a timeout or too much
 * growth exchange leaves the process running, and the caller has to call end.
 */
#include "worker_process.hpp"

#include "base/json/reader.hpp"
#include "base/log/log.hpp"

#include <fmt/format.h>

namespace vantle_typst::engine::detail {

namespace {

constexpr std::string_view LOG_TARGET = "vantle_typst::worker";
constexpr std::size_t STDERR_TAIL_LINES = 12;
// Download attempts of the engine go to a closed loopback port: nothing leaves the machine.
constexpr std::string_view NO_NETWORK_PROXY = "http://127.0.0.1:9";
constexpr std::size_t PIPE_CAPACITY = std::size_t{1} << 20;
// How often a working worker's resident size is read: a worker filling fresh memory as fast as it
// can gains a few tens of MiB between two readings.
constexpr auto RESIDENT_CHECK_INTERVAL = std::chrono::milliseconds(2);

}  // namespace

base::Result<WorkerProcess> WorkerProcess::start(const Settings& settings, const std::filesystem::path& private_dir) {
    base::proc::ChildCommand command;
    command.argv = {settings.node, "--no-warnings", (settings.worker_dir / "worker.mjs").string()};
    command.cwd = settings.worker_dir;
    // Answer lines of many SVG pages cross the pipes.
    command.pipe_capacity = PIPE_CAPACITY;
    auto transfer = Transfer::create();
    if (!transfer) return std::unexpected(transfer.error().context("typst worker failed to start"));
    // The command holds only the descriptor number, so `transfer` must stay open until the child
    // is spawned; it is moved into the worker afterwards.
    command.shared_fd = transfer->fd();
    command.env = {
        {"XDG_DATA_HOME", (private_dir / "data").string()},
        {"XDG_CACHE_HOME", (private_dir / "cache").string()},
        // File sets and PDFs take memory already set up by earlier jobs (freed memory is kept, up to
        // 64 MiB a block), and fresh memory comes in huge pages where the system gives them: small
        // fresh pages cost a fault each.
        {"GLIBC_TUNABLES",
         "glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=134217728:glibc.malloc.hugetlb=1"},
        {"NODE_OPTIONS", std::nullopt},
        {"NO_PROXY", std::nullopt},
        {"no_proxy", std::nullopt},
    };
    // Both spellings are set because programs differ in which one they read.
    for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"})
        command.env.emplace_back(name, std::string(NO_NETWORK_PROXY));
    auto child = base::proc::Child::spawn(command);
    if (!child) return std::unexpected(child.error().context("typst worker failed to start"));

    WorkerProcess worker(std::move(*child), std::move(*transfer), settings.max_resident_bytes);
    // One deadline covers the whole start; lines on standard error do not extend it.
    const auto deadline = Clock::now() + settings.start_timeout;
    for (;;) {
        auto line = worker.child_.read_line(deadline);
        if (!line) return std::unexpected(line.error().context("typst worker failed to start"));
        using Kind = base::proc::ReadLine::Kind;
        if (line->kind == Kind::TimedOut) {
            worker.end();
            // The division turns the count into seconds with a fraction: 1500 is shown as 1.5 s.
            return base::err::fail(
                fmt::format("typst worker did not start within {} s", settings.start_timeout.count() / 1000.0));
        }
        if (line->kind == Kind::Closed) return base::err::fail(worker.exit_text());
        // Warnings may come before the ready line; they are logged and kept for the tail, and the
        // wait goes on.
        if (line->stream == base::proc::Stream::Err) {
            worker.note_stderr(std::move(line->text));
            continue;
        }
        auto ready = base::json::parse(line->text);
        const base::json::Value* flag = ready ? ready->find("ready") : nullptr;
        // The first line on standard output must be an object with `ready` true. Text that does
        // not parse gives a null flag and fails in the same way.
        if (!flag || !flag->is_bool() || !flag->as_bool()) {
            worker.end();
            return base::err::fail("typst worker sent no ready line: " + line->text.substr(0, 200));
        }
        return worker;
    }
}

void WorkerProcess::note_stderr(std::string line) {
    base::log::warn(LOG_TARGET, "{}", line);
    stderr_lines_.push_back(std::move(line));
    while (stderr_lines_.size() > STDERR_TAIL_LINES) stderr_lines_.pop_front();
}

std::string WorkerProcess::stderr_tail() const {
    std::string tail;
    for (const auto& line : stderr_lines_) {
        if (!tail.empty()) tail += '\n';
        tail += line;
    }
    return tail;
}

// Can block for about four seconds: two for the worker to exit by itself, then two more after a
// kill.
std::string WorkerProcess::exit_text() {
    auto status = child_.wait_until(Clock::now() + std::chrono::seconds(2));
    if (!status) {
        child_.kill();
        status = child_.wait_until(Clock::now() + std::chrono::seconds(2));
    }
    // Whatever the worker still wrote belongs to the tail.
    while (auto line = child_.read_line(Clock::now())) {
        // The read deadline is the present moment, so only output already waiting is taken. Lines
        // on standard output are dropped.
        if (line->kind != base::proc::ReadLine::Kind::Line) break;
        if (line->stream == base::proc::Stream::Err) note_stderr(std::move(line->text));
    }
    const std::string how = status ? status->text() : "still running";
    return fmt::format("typst worker exited: {}: {}", how, stderr_tail());
}

// Killing first spares exit_text the wait for a worker that would not exit by itself.
std::string WorkerProcess::end() {
    child_.kill();
    return exit_text();
}

WorkerProcess::Exchange WorkerProcess::exchange(const Request& request, Clock::time_point deadline) {
    // The blobs must be in the file before the line goes out, since the worker may read them as
    // soon as it sees the line.
    if (auto stored = transfer_.write(request.blobs); !stored) return {Failure::Exited, {}, stored.error().message()};
    if (auto written = child_.write_all(request.line, deadline); !written) {
        // The clock decides what a failed write means: past the deadline it is a timeout, before
        // it the worker is taken to have exited.
        if (Clock::now() >= deadline) return {Failure::TimedOut, {}, written.error().message()};
        return {Failure::Exited, {}, exit_text()};
    }
    for (;;) {
        // The wait is cut into slices of 2 ms so that the size can be checked between them; with 1
        // ms left to the deadline the slice is 1 ms.
        auto line = child_.read_line(std::min(deadline, Clock::now() + RESIDENT_CHECK_INTERVAL));
        if (!line) return {Failure::Malformed, {}, line.error().message()};
        using Kind = base::proc::ReadLine::Kind;
        if (line->kind == Kind::TimedOut) {
            // Growth is tested before the deadline, so a worker that is both late and too big is
            // reported as Outgrown.
            if (auto grown = outgrown()) return {Failure::Outgrown, {}, std::move(*grown)};
            if (Clock::now() < deadline) continue;
            return {Failure::TimedOut, {}, {}};
        }
        if (line->kind == Kind::Closed) return {Failure::Exited, {}, exit_text()};
        if (line->stream == base::proc::Stream::Err) {
            note_stderr(std::move(line->text));
            continue;
        }
        // The first line on standard output is passed on unparsed; read_answer checks its shape
        // and id.
        return {Failure::None, std::move(line->text), {}};
    }
}

std::optional<std::string> WorkerProcess::outgrown() const {
    const auto size = child_.resident_bytes();
    // A size that cannot be read counts as within the bound, and so does one exactly equal to it.
    if (!size || *size <= max_resident_bytes_) return std::nullopt;
    // Shifting by 20 turns bytes into whole MiB, rounded down: 1610612736 prints as 1536.
    return fmt::format("typst worker grew to {} MiB, above its bound of {} MiB; it was ended", *size >> 20,
                       max_resident_bytes_ >> 20);
}

// `sizes` are those read_answer took from the answer line. A file with too few bytes is reported
// as Malformed.
WorkerProcess::Blobs WorkerProcess::read_blobs(const std::vector<std::uint64_t>& sizes) {
    auto blobs = transfer_.read(sizes);
    if (!blobs) return {Failure::Malformed, {}, blobs.error().message()};
    return {Failure::None, std::move(*blobs), {}};
}

}  // namespace vantle_typst::engine::detail
