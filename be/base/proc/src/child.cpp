#include "base/proc/child.hpp"

#include "base/proc/resident.hpp"
#include "spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <sstream>
#include <thread>

namespace base::proc {

namespace {

using detail::errno_text;

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int poll_timeout_ms(Child::Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Child::Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Reads what is there; false at end of stream or on a hard error.
bool read_available(int fd, std::string& into) {
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < buffer.size()) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

ExitStatus status_from(int raw) {
    ExitStatus status;
    if (WIFSIGNALED(raw))
        status.signal = WTERMSIG(raw);
    else
        status.exit_code = WEXITSTATUS(raw);
    return status;
}

}  // namespace

std::string ExitStatus::text() const { return detail::status_text(exit_code, signal); }

Result<Child> Child::spawn(const ChildCommand& command) {
    auto launch = detail::prepare_launch(command.argv, command.env, command.clear_env, command.cwd);
    if (!launch) return std::unexpected(launch.error());
    const std::vector<std::string>& env = launch->env;
    auto in = detail::make_pipe();
    if (!in) return std::unexpected(in.error());
    auto out = detail::make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = detail::make_pipe();
    if (!err) return std::unexpected(err.error());

    if (command.pipe_capacity > 0) {
        const int capacity = static_cast<int>(std::min<std::size_t>(command.pipe_capacity, INT_MAX));
        for (const auto* pipe : {&*in, &*out}) ::fcntl(pipe->read.get(), F_SETPIPE_SZ, capacity);
    }
    detail::SpawnRequest request{
        &command.argv, &env, &command.cwd, in->read.get(), out->write.get(), err->write.get(), command.shared_fd};
    auto pid = detail::spawn(launch->program, request);
    if (!pid) return std::unexpected(pid.error());

    Child child;
    child.pid_ = *pid;
    child.in_ = std::move(in->write);
    child.out_ = std::move(out->read);
    child.err_ = std::move(err->read);
    set_nonblocking(child.in_.get());
    set_nonblocking(child.out_.get());
    set_nonblocking(child.err_.get());
    return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      out_buffer_(std::move(other.out_buffer_)),
      err_buffer_(std::move(other.err_buffer_)),
      out_scanned_(std::exchange(other.out_scanned_, 0)),
      err_scanned_(std::exchange(other.err_scanned_, 0)),
      max_line_bytes_(other.max_line_bytes_) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        status_ = std::exchange(other.status_, std::nullopt);
        in_ = std::move(other.in_);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        out_buffer_ = std::move(other.out_buffer_);
        err_buffer_ = std::move(other.err_buffer_);
        out_scanned_ = std::exchange(other.out_scanned_, 0);
        err_scanned_ = std::exchange(other.err_scanned_, 0);
        max_line_bytes_ = other.max_line_bytes_;
    }
    return *this;
}

Child::~Child() { release(); }

void Child::release() {
    in_.reset();
    out_.reset();
    err_.reset();
    if (pid_ > 0 && !status_) {
        detail::kill_group(pid_);
        status_ = status_from(detail::wait_blocking(pid_));
    }
    pid_ = -1;
}

void Child::kill() {
    if (pid_ > 0 && !status_) detail::kill_group(pid_);
}

std::optional<ExitStatus> Child::try_wait() {
    if (status_ || pid_ <= 0) return status_;
    int raw = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &raw, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == pid_) {
        status_ = status_from(raw);
        // Helpers the child left behind in its group go with it.
        ::kill(-pid_, SIGKILL);
    }
    return status_;
}

std::optional<ExitStatus> Child::wait_until(Clock::time_point deadline) {
    for (;;) {
        if (auto status = try_wait()) return status;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Child::ending() const {
    if (pid_ <= 0 || status_) return true;
    const std::string proc = "/proc/" + std::to_string(pid_);
    const std::string stat = detail::read_proc_file(proc + "/stat");
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) return true;
    std::istringstream fields(stat.substr(name_end + 1));
    char state = 0;
    long ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
    unsigned long flags = 0;
    fields >> state >> ppid >> pgrp >> session >> tty >> tpgid >> flags;
    constexpr unsigned long EXITING = 0x4;  // PF_EXITING
    if (state == 'Z' || state == 'X' || (flags & EXITING) != 0) return true;
    // A kill sent but not yet acted on.
    std::istringstream status_file(detail::read_proc_file(proc + "/status"));
    std::string line;
    while (std::getline(status_file, line)) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        const unsigned long long pending = std::stoull(line.substr(7), nullptr, 16);
        if (pending & (1ULL << (SIGKILL - 1))) return true;
    }
    return false;
}

std::optional<std::uint64_t> Child::resident_bytes() const {
    if (pid_ <= 0 || status_) return std::nullopt;
    return proc::resident_bytes(pid_);
}

void Child::close_input() { in_.reset(); }

// Waits for output (or for room in the input when `write` is pending) and reads what came.
// Answers false when nothing can happen any more (both outputs closed).
bool Child::fill(Clock::time_point deadline, bool& timed_out, Result<void>& failure) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (out_) fds[count++] = {out_.get(), POLLIN, 0};
    if (err_) fds[count++] = {err_.get(), POLLIN, 0};
    if (count == 0) return false;
    const int ready = ::poll(fds.data(), count, poll_timeout_ms(deadline));
    if (ready < 0) {
        if (errno != EINTR) failure = err::fail("poll: " + errno_text(errno));
        return errno == EINTR;
    }
    if (ready == 0) {
        if (Clock::now() >= deadline) timed_out = true;
        return true;
    }
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        const bool is_out = fds[i].fd == out_.get();
        if (!read_available(fds[i].fd, is_out ? out_buffer_ : err_buffer_)) (is_out ? out_ : err_).reset();
    }
    return true;
}

std::optional<ReadLine> Child::take_line(Stream stream) {
    std::string& buffer = stream == Stream::Out ? out_buffer_ : err_buffer_;
    // Bytes already known to hold no line end are not searched again, so a long line costs
    // one pass however many reads it takes to arrive.
    std::size_t& scanned = stream == Stream::Out ? out_scanned_ : err_scanned_;
    const bool open = stream == Stream::Out ? static_cast<bool>(out_) : static_cast<bool>(err_);
    const auto nl = buffer.find('\n', std::min(scanned, buffer.size()));
    if (nl == std::string::npos) {
        scanned = buffer.size();
        if (open || buffer.empty()) return std::nullopt;
        ReadLine line{ReadLine::Kind::Line, stream, std::move(buffer)};
        buffer.clear();
        scanned = 0;
        return line;
    }
    ReadLine line{ReadLine::Kind::Line, stream, buffer.substr(0, nl)};
    buffer.erase(0, nl + 1);
    scanned = 0;
    return line;
}

Result<ReadLine> Child::read_line(Clock::time_point deadline) {
    for (;;) {
        // Diagnostics first: they tell what led to the answer that follows.
        if (auto line = take_line(Stream::Err)) return std::move(*line);
        if (auto line = take_line(Stream::Out)) return std::move(*line);
        if (out_buffer_.size() > max_line_bytes_ || err_buffer_.size() > max_line_bytes_)
            return err::fail("child line longer than " + std::to_string(max_line_bytes_) + " bytes");
        bool timed_out = false;
        Result<void> failure;
        if (!fill(deadline, timed_out, failure)) {
            if (!failure) return std::unexpected(failure.error());
            if (!out_ && !err_ && out_buffer_.empty() && err_buffer_.empty()) return ReadLine{};
            continue;
        }
        if (!failure) return std::unexpected(failure.error());
        if (timed_out) return ReadLine{ReadLine::Kind::TimedOut, Stream::Out, {}};
    }
}

Result<void> Child::write_all(std::string_view bytes, Clock::time_point deadline) {
    detail::SigpipeBlock no_sigpipe;
    std::size_t written = 0;
    while (written < bytes.size()) {
        if (!in_) return err::fail("child closed its input");
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        fds[count++] = {in_.get(), POLLOUT, 0};
        if (out_) fds[count++] = {out_.get(), POLLIN, 0};
        if (err_) fds[count++] = {err_.get(), POLLIN, 0};
        const int ready = ::poll(fds.data(), count, poll_timeout_ms(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return err::fail("poll: " + errno_text(errno));
        }
        if (ready == 0 && Clock::now() >= deadline) return err::fail("write to child timed out");
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_.get()) {
                const ssize_t n = ::write(in_.get(), bytes.data() + written, bytes.size() - written);
                if (n > 0)
                    written += static_cast<std::size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    const int code = errno;
                    in_.reset();
                    return err::fail(code == EPIPE ? "child closed its input" : "write to child: " + errno_text(code));
                }
            } else {
                const bool is_out = fds[i].fd == out_.get();
                if (!read_available(fds[i].fd, is_out ? out_buffer_ : err_buffer_)) (is_out ? out_ : err_).reset();
            }
        }
    }
    return {};
}

}  // namespace base::proc
