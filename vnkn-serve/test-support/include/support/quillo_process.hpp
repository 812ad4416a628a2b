#pragma once
// Runs the real `quillo` binary: once to completion (output and status), or as a server on a free
// loopback port that is killed when the fixture goes. Its temporary folder (TMPDIR) is one of its
// own, removed with what it holds when the process is gone.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"

extern char** environ;

namespace test_support {

inline std::string quillo_binary() { return std::string(QUILLO_BINARY_DIR) + "/vnkn-serve/quillo"; }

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
                                                       "QUILLO_ASSET_CDN_FALLBACK"}) {
        int out[2], err[2];
        ::pipe2(out, O_CLOEXEC);
        ::pipe2(err, O_CLOEXEC);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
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
        posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(err[1]);
        out_fd_ = out[0];
        err_fd_ = err[0];
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_fd_);
        ::close(err_fd_);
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
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exited()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
                reaped_ = true;
                break;
            }
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        drain();
        r.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
        r.out = out_;
        r.err = err_;
        return r;
    }

    // True once the process has ended (it is reaped then; `finish` still gives its output).
    bool exited() {
        if (pid_ <= 0 || reaped_) return true;
        if (::waitpid(pid_, &status_, WNOHANG) != pid_) return false;
        reaped_ = true;
        return true;
    }

    // Standard output so far.
    const std::string& out() {
        drain();
        return out_;
    }

private:
    void drain() {
        char buf[4096];
        for (int fd : {out_fd_, err_fd_}) {
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                (fd == out_fd_ ? out_ : err_).append(buf, static_cast<std::size_t>(n));
        }
    }

    TempDir tmp_{"quillo-tmp"};  // goes after the process is gone
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
};

inline Run run_quillo(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    Child c(args, env);
    return c.finish();
}

// `quillo httpd` on a free port, answering once it accepts connections.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> env = {}, std::vector<std::string> extra_args = {})
        : port_(free_port()), child_(args(port_, extra_args), env) {
        wait_for([&] { return RawClient(port_).connected() || child_.exited(); });
    }
    std::uint16_t port() const { return port_; }
    Child& child() { return child_; }

private:
    static std::vector<std::string> args(std::uint16_t port, std::vector<std::string> extra) {
        std::vector<std::string> a{"httpd", "--port", std::to_string(port)};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    std::uint16_t port_;
    Child child_;
};

}  // namespace test_support
