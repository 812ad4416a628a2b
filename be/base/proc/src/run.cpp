#include "base/proc/proc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace base::proc {

namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(int code) { return std::strerror(code); }

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { close(); }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return err::fail("pipe: " + errno_text(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The child's environment as "NAME=value" texts.
std::vector<std::string> build_env(const Command& command) {
    std::map<std::string, std::string> vars;
    if (!command.clear_env) {
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            auto eq = entry.find('=');
            if (eq == std::string_view::npos || eq == 0) continue;
            vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        }
    }
    for (const auto& [name, value] : command.env) {
        if (value) vars[name] = *value;
        else vars.erase(name);
    }
    std::vector<std::string> out;
    out.reserve(vars.size());
    for (auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

std::optional<std::string> find_env(const std::vector<std::string>& env, std::string_view name) {
    for (const auto& entry : env)
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

bool is_executable_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result<std::string> resolve_program(const std::string& name, const std::vector<std::string>& env) {
    if (name.empty()) return err::fail("program not found: ");
    if (name.find('/') != std::string::npos) return name;
    const std::string path = find_env(env, "PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return err::fail("program not found: " + name);
}

// Keeps SIGPIPE from this thread while writing to a child that may have gone; a SIGPIPE raised
// meanwhile is consumed before the mask is restored.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigset_t pipe_set;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_set, &old_);
    }
    ~SigpipeBlock() {
        if (!was_pending_) {
            sigset_t pipe_set;
            sigemptyset(&pipe_set);
            sigaddset(&pipe_set, SIGPIPE);
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {}
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t old_{};
    bool was_pending_ = false;
};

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

void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

int wait_blocking(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

void read_some(Fd& fd, std::string& into) {
    std::array<char, 65536> buffer;
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n > 0) into.append(buffer.data(), static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) fd.close();
}

}  // namespace

std::string Output::status_text() const {
    if (signal != 0) return "killed by signal " + std::to_string(signal);
    return "exit status " + std::to_string(exit_code);
}

Result<Output> run(const Command& command) {
    if (command.argv.empty()) return err::fail("empty command");
    const std::vector<std::string> env = build_env(command);
    auto program = resolve_program(command.argv[0], env);
    if (!program) return std::unexpected(program.error());
    if (command.cwd) {
        std::error_code ec;
        if (!std::filesystem::is_directory(*command.cwd, ec))
            return err::fail("working directory not found: " + command.cwd->string());
    }

    auto out_pipe = make_pipe();
    if (!out_pipe) return std::unexpected(out_pipe.error());
    auto err_pipe = make_pipe();
    if (!err_pipe) return std::unexpected(err_pipe.error());
    std::optional<Pipe> in_pipe;
    if (!command.input.empty()) {
        auto p = make_pipe();
        if (!p) return std::unexpected(p.error());
        in_pipe.emplace(std::move(*p));
    }

    SpawnSetup setup;
    if (in_pipe) posix_spawn_file_actions_adddup2(&setup.actions, in_pipe->read.get(), 0);
    else posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out_pipe->write.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions, err_pipe->write.get(), 2);
    if (command.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, command.cwd->c_str());

    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    posix_spawnattr_setsigmask(&setup.attr, &no_signals);
    posix_spawnattr_setsigdefault(&setup.attr, &all_signals);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    for (const auto& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawn_error = posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (spawn_error == ENOENT) return err::fail("program not found: " + command.argv[0]);
    if (spawn_error != 0) return err::fail("failed to start " + command.argv[0] + ": " + errno_text(spawn_error));

    out_pipe->write.close();
    err_pipe->write.close();
    Fd in_write;
    if (in_pipe) {
        in_pipe->read.close();
        in_write = std::move(in_pipe->write);
        ::fcntl(in_write.get(), F_SETFL, ::fcntl(in_write.get(), F_GETFL) | O_NONBLOCK);
    }

    const bool limited = command.timeout.has_value();
    const Clock::time_point deadline = Clock::now() + command.timeout.value_or(std::chrono::milliseconds(0));
    auto remaining_ms = [&]() -> int {
        if (!limited) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
    };
    auto timed_out = [&] { return limited && Clock::now() >= deadline; };
    auto time_out_error = [&] {
        kill_group(pid);
        wait_blocking(pid);
        return err::fail(command.argv[0] + " timed out after " + std::to_string(command.timeout->count()) + " ms");
    };

    Output output;
    Fd& out_read = out_pipe->read;
    Fd& err_read = err_pipe->read;
    std::size_t written = 0;
    {
        SigpipeBlock no_sigpipe;
        while (out_read.open() || err_read.open() || in_write.open()) {
            std::array<pollfd, 3> fds{};
            nfds_t count = 0;
            if (out_read.open()) fds[count++] = {out_read.get(), POLLIN, 0};
            if (err_read.open()) fds[count++] = {err_read.get(), POLLIN, 0};
            if (in_write.open()) fds[count++] = {in_write.get(), POLLOUT, 0};
            const int ready = ::poll(fds.data(), count, remaining_ms());
            if (ready < 0 && errno != EINTR) {
                const int code = errno;
                kill_group(pid);
                wait_blocking(pid);
                return err::fail("poll: " + errno_text(code));
            }
            if (timed_out()) return time_out_error();
            for (nfds_t i = 0; i < count; ++i) {
                if (fds[i].revents == 0) continue;
                if (fds[i].fd == out_read.get()) read_some(out_read, output.out);
                else if (fds[i].fd == err_read.get()) read_some(err_read, output.err);
                else if (fds[i].fd == in_write.get()) {
                    const ssize_t n = ::write(in_write.get(), command.input.data() + written, command.input.size() - written);
                    if (n > 0) written += static_cast<std::size_t>(n);
                    else if (n < 0 && errno != EAGAIN && errno != EINTR) in_write.close();  // the child stopped reading
                    if (written == command.input.size()) in_write.close();
                }
            }
        }
    }

    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, limited ? WNOHANG : 0);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return err::fail("waitpid: " + errno_text(errno));
        if (timed_out()) return time_out_error();
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFSIGNALED(status)) output.signal = WTERMSIG(status);
    else output.exit_code = WEXITSTATUS(status);
    return output;
}

}  // namespace base::proc
