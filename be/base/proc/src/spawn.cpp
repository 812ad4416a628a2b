#include "spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>

#include "base/proc/find_program.hpp"

extern char** environ;

namespace base::proc::detail {

std::string errno_text(int code) { return std::strerror(code); }

std::string read_proc_file(const std::string& path) {
    os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd) return text;
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

std::string status_text(int exit_code, int signal) {
    if (signal != 0) return "killed by signal " + std::to_string(signal);
    return "exit status " + std::to_string(exit_code);
}

Result<Pipe> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return err::fail("pipe: " + errno_text(errno));
    return Pipe{os::UniqueFd(fds[0]), os::UniqueFd(fds[1])};
}

std::vector<std::string> build_env(const EnvChanges& changes, bool clear) {
    std::map<std::string, std::string> vars;
    if (!clear) {
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            auto eq = entry.find('=');
            if (eq == std::string_view::npos || eq == 0) continue;
            vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        }
    }
    for (const auto& [name, value] : changes) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

namespace {

std::optional<std::string> find_env(const std::vector<std::string>& env, std::string_view name) {
    for (const auto& entry : env)
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

}  // namespace

Result<std::string> resolve_program(const std::string& name, const std::vector<std::string>& env) {
    if (name.empty()) return err::fail("program not found: ");
    if (name.find('/') != std::string::npos) return name;
    const std::string path = find_env(env, "PATH").value_or(std::string(kDefaultSearchPath));
    if (auto found = find_on_path(name, path)) return std::move(*found);
    return err::fail("program not found: " + name);
}

Result<Launch> prepare_launch(const std::vector<std::string>& argv, const EnvChanges& changes, bool clear_env,
                              const std::optional<std::filesystem::path>& cwd) {
    if (argv.empty()) return err::fail("empty command");
    Launch launch{{}, build_env(changes, clear_env)};
    auto program = resolve_program(argv[0], launch.env);
    if (!program) return std::unexpected(program.error());
    launch.program = std::move(*program);
    if (cwd) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*cwd, ec)) return err::fail("working directory not found: " + cwd->string());
    }
    return launch;
}

Result<pid_t> spawn(const std::string& program, const SpawnRequest& request) {
    const auto& argv_text = *request.argv;
    SpawnSetup setup;
    if (request.stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, request.stdin_fd, 0);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, request.stdout_fd, 1);
    posix_spawn_file_actions_adddup2(&setup.actions, request.stderr_fd, 2);
    // After the standard streams, which may come from descriptor 3; the same number on both sides
    // only loses its close-on-exec flag.
    if (request.shared_fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, request.shared_fd, 3);
    // Whatever else this process holds (sockets, files, other children's pipes, a descriptor opened
    // without close-on-exec by a library) stays out of the child.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, request.shared_fd >= 0 ? 4 : 3);
    if (request.cwd && *request.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, (*request.cwd)->c_str());

    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    posix_spawnattr_setsigmask(&setup.attr, &no_signals);
    posix_spawnattr_setsigdefault(&setup.attr, &all_signals);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    for (const auto& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : *request.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawn_error = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (spawn_error == ENOENT) return err::fail("program not found: " + argv_text[0]);
    if (spawn_error != 0) return err::fail("failed to start " + argv_text[0] + ": " + errno_text(spawn_error));
    return pid;
}

void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

int wait_blocking(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

SigpipeBlock::SigpipeBlock() {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_);
}

SigpipeBlock::~SigpipeBlock() {
    if (!was_pending_) {
        sigset_t pipe_set;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {}
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace base::proc::detail
