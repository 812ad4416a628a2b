#pragma once
// What running a program once and keeping a child alive share: pipes, the child's environment,
// program look-up on PATH, posix_spawn into its own process group, killing and reaping.

#include "base/err/error.hpp"
#include "base/os/unique_fd.hpp"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>

namespace base::proc::detail {

struct Pipe {
    os::UniqueFd read;
    os::UniqueFd write;
};

Result<Pipe> make_pipe();

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The child's environment as "NAME=value" texts: this process's (unless `clear`), then `changes`.
std::vector<std::string> build_env(const EnvChanges& changes, bool clear);

// argv[0] as given when it holds a "/", else the first executable file of that name on the
// environment's PATH. "program not found: {name}".
Result<std::string> resolve_program(const std::string& name, const std::vector<std::string>& env);

// The program and environment of a command, checked before anything is started. "empty command",
// "program not found: {name}", "working directory not found: {path}".
struct Launch {
    std::string program;
    std::vector<std::string> env;
};
Result<Launch> prepare_launch(const std::vector<std::string>& argv, const EnvChanges& changes, bool clear_env,
                              const std::optional<std::filesystem::path>& cwd);

struct SpawnRequest {
    const std::vector<std::string>* argv = nullptr;
    const std::vector<std::string>* env = nullptr;
    const std::optional<std::filesystem::path>* cwd = nullptr;
    int stdin_fd = -1;  // -1: /dev/null
    int stdout_fd = -1;
    int stderr_fd = -1;
    int shared_fd = -1;  // becomes the child's descriptor 3; -1: none
};

// Starts the program in a process group of its own, with no signals blocked or ignored.
// "program not found: {name}", "failed to start {name}: {reason}".
Result<pid_t> spawn(const std::string& program, const SpawnRequest& request);

void kill_group(pid_t pid);
// Waits for the child's end; answers the raw wait status.
int wait_blocking(pid_t pid);

std::string errno_text(int code);

// A small file of /proc, whole; empty when it cannot be read (the process has gone).
std::string read_proc_file(const std::string& path);

// "exit status 3" or "killed by signal 9".
std::string status_text(int exit_code, int signal);

// Keeps SIGPIPE from this thread while writing to a child that may have gone; a SIGPIPE raised
// meanwhile is consumed before the mask is restored.
class SigpipeBlock {
public:
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t old_{};
    bool was_pending_ = false;
};

}  // namespace base::proc::detail
