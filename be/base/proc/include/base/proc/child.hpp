#pragma once
// A long-lived child process spoken to over pipes: input written in pieces, output read line by
// line from both streams with a deadline, its own process group (killed as a whole), reaped when
// it ends or when the handle goes away.

#include "base/err/error.hpp"
#include "base/os/unique_fd.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::proc {

struct ChildCommand {
    // argv[0] is the program: a name without "/" is looked up on PATH (the changed PATH when `env`
    // sets one), anything else is used as given.
    std::vector<std::string> argv{};
    // Variables to set (with a value) or to remove (without one), applied in order.
    std::vector<std::pair<std::string, std::optional<std::string>>> env{};
    bool clear_env = false;
    std::optional<std::filesystem::path> cwd{};
    // Bytes each of the child's standard streams holds in flight (0: the system's default). A
    // larger pipe takes bulk data in fewer turns of the two processes; a capacity the system
    // refuses leaves the default.
    std::size_t pipe_capacity = 0;
    // A descriptor of this process the child gets as its descriptor 3 (bulk data beside the
    // pipes); -1: none.
    int shared_fd = -1;
};

struct ExitStatus {
    int exit_code = -1;  // -1 when a signal ended the child
    int signal = 0;

    // "exit status 3" or "killed by signal 9".
    std::string text() const;
};

enum class Stream : std::uint8_t { Out, Err };

struct ReadLine {
    enum class Kind : std::uint8_t { Line, TimedOut, Closed };
    Kind kind = Kind::Closed;
    Stream stream = Stream::Out;
    std::string text;  // the line without its "\n"
};

class Child {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the program with pipes on its three standard streams. Errors: "empty command",
    // "program not found: {name}", "working directory not found: {path}",
    // "failed to start {program}: {reason}".
    static Result<Child> spawn(const ChildCommand& command);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Kills the process group and reaps the child.
    ~Child();

    pid_t pid() const { return pid_; }

    // Writes all bytes to the child's input before the deadline; output arriving meanwhile is
    // kept for the next reads. Errors: "write to child timed out", "child closed its input", ...
    Result<void> write_all(std::string_view bytes, Clock::time_point deadline);
    // Closes the child's input (it sees end of file).
    void close_input();

    // The next complete line of either stream, in arrival order per stream. `Closed` once both
    // streams ended (a last line without "\n" still comes first); `TimedOut` at the deadline.
    // A line longer than the limit is an error ("child line longer than {} bytes").
    Result<ReadLine> read_line(Clock::time_point deadline);
    void set_max_line_bytes(std::size_t limit) { max_line_bytes_ = limit; }

    // Kills the whole process group (the child and whatever it started).
    void kill();
    // The exit status once the child has ended (reaping it), none while it runs.
    std::optional<ExitStatus> try_wait();
    // True once the child has begun to end (a kill delivered or pending, or it is a zombie) even
    // though it cannot be reaped yet.
    bool ending() const;
    // Waits for the end until the deadline; none when it is still running then.
    std::optional<ExitStatus> wait_until(Clock::time_point deadline);
    // Resident memory of the child in bytes, none when unknown (it has ended).
    std::optional<std::uint64_t> resident_bytes() const;

private:
    Child() = default;
    bool fill(Clock::time_point deadline, bool& timed_out, Result<void>& failure);
    std::optional<ReadLine> take_line(Stream stream);
    void release();

    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    os::UniqueFd in_;
    os::UniqueFd out_;
    os::UniqueFd err_;
    std::string out_buffer_;
    std::string err_buffer_;
    std::size_t out_scanned_ = 0;
    std::size_t err_scanned_ = 0;
    std::size_t max_line_bytes_ = std::size_t{1} << 30;
};

}  // namespace base::proc
