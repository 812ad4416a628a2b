#include "spawn_git_init.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "base/err/os_error.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "git_error.hpp"

extern char** environ;

namespace vnkn_serve::git::repo {
namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct FileActions {
    posix_spawn_file_actions_t fa;
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

bool make_pipe(Fd& r, Fd& w) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    r.fd = p[0];
    w.fd = p[1];
    return true;
}

// Reads both pipes to their end.
void drain(Fd& out, Fd& err, std::string& out_text, std::string& err_text) {
    std::array<pollfd, 2> fds{pollfd{out.fd, POLLIN, 0}, pollfd{err.fd, POLLIN, 0}};
    std::string* sinks[2] = {&out_text, &err_text};
    int open_count = 2;
    char buf[4096];
    while (open_count > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

}  // namespace

Status run_git_init(const std::filesystem::path& dir) {
    Fd out_r, out_w, err_r, err_w;
    if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w))
        return fs::fs_fail("git_missing", "git not available: " + base::err::os_error_text(errno));
    FileActions actions;
    posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.fa, out_w.fd, 1);
    posix_spawn_file_actions_adddup2(&actions.fa, err_w.fd, 2);
    posix_spawn_file_actions_addchdir_np(&actions.fa, dir.c_str());
    char arg0[] = "git";
    char arg1[] = "init";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "git", &actions.fa, nullptr, argv, environ);
    out_w.close();
    err_w.close();
    if (rc != 0) return fs::fs_fail("git_missing", "git not available: " + base::err::os_error_text(rc));
    std::string out_text, err_text;
    drain(out_r, err_r, out_text, err_text);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    bool ok = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    if (!ok) return fs::fs_fail("git_error", std::string(base::text::trim(base::text::from_utf8_lossy(err_text))));
    return {};
}

}  // namespace vnkn_serve::git::repo
