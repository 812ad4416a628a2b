#pragma once
// Runs the real `quillo` binary: once to completion (output and status), or as a server on a free
// loopback port that is killed when the fixture goes. Its output is read all along, so a chatty
// server never stalls on a full pipe. Its temporary folder (TMPDIR) is one of its
// own, removed with what it holds when the process is gone.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/os/unique_fd.hpp"
#include "support/build_paths.hpp"
#include "support/output_reader.hpp"
#include "support/port_owner.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"

extern char** environ;

namespace test_support {

inline std::string quillo_binary() { return (binary_dir() / "vnkn-serve" / "quillo").string(); }

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// The environment of this process with `set` added ("NAME=value") and `unset` names removed.
inline std::vector<std::string> environment(const std::vector<std::string>& set,
                                            const std::vector<std::string>& unset) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string item = *e;
        std::string name = item.substr(0, item.find('='));
        bool drop = false;
        for (const auto& u : unset) drop = drop || u == name;
        for (const auto& s : set) drop = drop || s.substr(0, s.find('=')) == name;
        if (!drop) env.push_back(item);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& set_env,
          const std::vector<std::string>& unset_env = {"VNKN_PORT", "VNKN_HOST", "VNKN_LOG", "QULLO_SUPPORT_LOG",
                                                       "QUILLO_ALLOWED_ORIGINS", "QUILLO_ASSET_CDN_PRIMARY",
                                                       "QUILLO_ASSET_CDN_FALLBACK", "QUILLO_SITE_LISTEN_ANY_ADDRESS"})
        : Child(args, set_env, unset_env, Pipes{}) {}
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // Never with a pid of -1 or 0: those would reach every process or the whole group.
    void signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }

    // Waits for the exit (at most `timeout`, then kills) and collects the output.
    Run finish(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        Run r;
        if (pid_ <= 0) {  // the binary could not be started
            r.status = -1;
            r.err = "cannot start " + quillo_binary();
            return r;
        }
        if (!wait_exit(std::chrono::steady_clock::now() + timeout)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
        output_.stop();
        r.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        r.out = output_.out();
        r.err = output_.err();
        return r;
    }

    // True once the process has ended (it is reaped then; `finish` still gives its output).
    bool exited() {
        if (pid_ <= 0 || reaped_) return true;
        if (::waitpid(pid_, &status_, WNOHANG) != pid_) return false;
        reaped_ = true;
        return true;
    }

    // Standard output and standard error so far (read all along, from any thread).
    std::string out() const { return output_.out(); }
    std::string err() const { return output_.err(); }

private:
    struct Pipes {
        Pipes() {
            ::pipe2(out, O_CLOEXEC);
            ::pipe2(err, O_CLOEXEC);
        }
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
    };

    Child(const std::vector<std::string>& args, const std::vector<std::string>& set_env,
          const std::vector<std::string>& unset_env, Pipes pipes)
        : output_(pipes.out[0], pipes.err[0]) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, pipes.out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, pipes.err[1], 2);
        std::vector<std::string> argv_text{quillo_binary()};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> set = set_env;
        if (std::none_of(set.begin(), set.end(), [](const std::string& e) { return e.starts_with("TMPDIR="); }))
            set.push_back("TMPDIR=" + tmp_.str());
        auto env_text = environment(set, unset_env);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(pipes.out[1]);
        ::close(pipes.err[1]);
        if (pid_ > 0) pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    }

    // Waits on the process descriptor, which turns readable when the process ends (looking every
    // 5 ms where the kernel gave none); false when the deadline came first.
    bool wait_exit(std::chrono::steady_clock::time_point deadline) {
        const std::int64_t slice = pidfd_ ? 60'000 : 5;
        while (!exited()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ended{pidfd_.get(), POLLIN, 0};
            ::poll(&ended, 1, static_cast<int>(std::min<std::int64_t>(left.count(), slice)));
        }
        return true;
    }

    TempDir tmp_{"quillo-tmp"};  // goes after the process is gone
    OutputReader output_;        // stops before the folder goes
    base::os::UniqueFd pidfd_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

inline Run run_quillo(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    Child c(args, env);
    return c.finish();
}

// Waits until the server `child` listens on `port` itself or ends; false when it ended because the
// port was taken by another program before it could bind it (a port probed free by `free_port` is
// only free until someone takes it), true when it listens or ended for a reason of its own, which
// the test sees.
inline bool listens_unless_taken(Child& child, std::uint16_t port) {
    wait_for([&] { return child.exited() || (RawClient(port).connected() && listened_by_process(port, child.pid())); });
    if (!child.exited()) return true;
    return child.out().find("in use") == std::string::npos && child.err().find("in use") == std::string::npos;
}

// `quillo httpd` on a free port, answering once it accepts connections. A port probed free may be
// taken by another program before the server binds it: the server then ends, and it starts again on
// another port. It counts as up once the server itself listens, so no request of the test reaches
// another program's server.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> env = {}, std::vector<std::string> extra_args = {}) {
        for (int attempt = 0;; ++attempt) {
            port_ = free_port();
            if (start(env, extra_args) || attempt == 4) return;
        }
    }
    // On `port`, such as the port of a service that was stopped (a restart).
    ServerProcess(std::uint16_t port, std::vector<std::string> env, std::vector<std::string> extra_args = {})
        : port_(port) {
        start(env, extra_args);
    }
    std::uint16_t port() const { return port_; }
    Child& child() { return *child_; }

private:
    // Starts the server on port_ and waits until it listens or ends; false when it ended because the
    // port was taken meanwhile.
    bool start(const std::vector<std::string>& env, const std::vector<std::string>& extra_args) {
        child_.emplace(args(port_, extra_args), env);
        return listens_unless_taken(*child_, port_);
    }
    static std::vector<std::string> args(std::uint16_t port, std::vector<std::string> extra) {
        std::vector<std::string> a{"httpd", "--port", std::to_string(port)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    std::uint16_t port_ = 0;
    std::optional<Child> child_;
};

}  // namespace test_support
