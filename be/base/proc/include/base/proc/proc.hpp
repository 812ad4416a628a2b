#pragma once
// Running programs without a shell: argument vector, environment changes, working folder, input
// text, captured output (both streams drained together, so large outputs cannot stall the child),
// an optional time limit after which the child's process group is killed.

#include "base/err/error.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace base::proc {

struct Command {
    // argv[0] is the program: a name without "/" is looked up on PATH (the changed PATH when `env`
    // sets one), anything else is used as given.
    std::vector<std::string> argv{};
    // Variables to set (with a value) or to remove (without one), applied in order.
    std::vector<std::pair<std::string, std::optional<std::string>>> env{};
    // Start from an empty environment instead of this process's.
    bool clear_env = false;
    std::optional<std::filesystem::path> cwd{};
    // Written to the child's standard input, which is then closed; empty: input is /dev/null.
    std::string input{};
    std::optional<std::chrono::milliseconds> timeout{};
};

struct Output {
    int exit_code = -1;  // -1 when a signal ended the child
    int signal = 0;      // the signal that ended it, or 0
    std::string out;
    std::string err;

    bool success() const { return signal == 0 && exit_code == 0; }
    // "exit status 3" or "killed by signal 9".
    std::string status_text() const;
};

// Runs the command to its end. Errors: "empty command", "program not found: {name}",
// "working directory not found: {path}", "failed to start {program}: {reason}",
// "{program} timed out after {ms} ms". A child that runs and fails is not an error: see `Output`.
// Blocks the calling thread; async code runs it through `Runtime::spawn_blocking`.
Result<Output> run(const Command& command);

}  // namespace base::proc
