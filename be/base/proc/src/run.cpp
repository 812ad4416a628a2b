#include "base/proc/proc.hpp"

#include "spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

namespace base::proc {

namespace {

using Clock = std::chrono::steady_clock;
using detail::errno_text;
using detail::kill_group;
using detail::wait_blocking;
using os::UniqueFd;

void read_some(UniqueFd& fd, std::string& into) {
    std::array<char, 65536> buffer;
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n > 0)
        into.append(buffer.data(), static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        fd.reset();
}

}  // namespace

std::string Output::status_text() const { return detail::status_text(exit_code, signal); }

Result<Output> run(const Command& command) {
    auto launch = detail::prepare_launch(command.argv, command.env, command.clear_env, command.cwd);
    if (!launch) return std::unexpected(launch.error());
    const std::vector<std::string>& env = launch->env;

    auto out_pipe = detail::make_pipe();
    if (!out_pipe) return std::unexpected(out_pipe.error());
    auto err_pipe = detail::make_pipe();
    if (!err_pipe) return std::unexpected(err_pipe.error());
    std::optional<detail::Pipe> in_pipe;
    if (!command.input.empty()) {
        auto p = detail::make_pipe();
        if (!p) return std::unexpected(p.error());
        in_pipe.emplace(std::move(*p));
    }

    detail::SpawnRequest request{&command.argv,         &env,
                                 &command.cwd,          in_pipe ? in_pipe->read.get() : -1,
                                 out_pipe->write.get(), err_pipe->write.get()};
    auto spawned = detail::spawn(launch->program, request);
    if (!spawned) return std::unexpected(spawned.error());
    const pid_t pid = *spawned;

    out_pipe->write.reset();
    err_pipe->write.reset();
    UniqueFd in_write;
    if (in_pipe) {
        in_pipe->read.reset();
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
    UniqueFd& out_read = out_pipe->read;
    UniqueFd& err_read = err_pipe->read;
    std::size_t written = 0;
    {
        detail::SigpipeBlock no_sigpipe;
        while (out_read || err_read || in_write) {
            std::array<pollfd, 3> fds{};
            nfds_t count = 0;
            if (out_read) fds[count++] = {out_read.get(), POLLIN, 0};
            if (err_read) fds[count++] = {err_read.get(), POLLIN, 0};
            if (in_write) fds[count++] = {in_write.get(), POLLOUT, 0};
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
                if (fds[i].fd == out_read.get())
                    read_some(out_read, output.out);
                else if (fds[i].fd == err_read.get())
                    read_some(err_read, output.err);
                else if (fds[i].fd == in_write.get()) {
                    const ssize_t n =
                        ::write(in_write.get(), command.input.data() + written, command.input.size() - written);
                    if (n > 0)
                        written += static_cast<std::size_t>(n);
                    else if (n < 0 && errno != EAGAIN && errno != EINTR)
                        in_write.reset();  // the child stopped reading
                    if (written == command.input.size()) in_write.reset();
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
    if (WIFSIGNALED(status))
        output.signal = WTERMSIG(status);
    else
        output.exit_code = WEXITSTATUS(status);
    return output;
}

}  // namespace base::proc
