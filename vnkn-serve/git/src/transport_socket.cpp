/*
 * Opens TCP connections without blocking and bounds each wait by a deadline. The connecting code
 * tries the resolved addresses in turn, using the wait for writability to learn when a pending
 * attempt has ended. Errors travel as negative return codes, with the text left in libgit2's error
 * state, so callers only pass the code on.
 */
#include "transport_socket.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <git2.h>

namespace vnkn_serve::git::transport_socket {
namespace {

using remote::TransferLimits;
using Clock = std::chrono::steady_clock;

// The longest single wait between two looks at the cancellation flag.
constexpr int kPollSliceMs = 100;

}  // namespace

int fail(const std::string& message, int code) {
    git_error_set_str(GIT_ERROR_NET, message.c_str());
    return code;
}

int wait_for(int fd, short events, std::chrono::seconds limit, const TransferLimits& limits, std::string_view what) {
    // Fixed once, so interrupted or empty polls don't extend the limit.
    const auto until = Clock::now() + limit;
    for (;;) {
        if (limits.cancelled && limits.cancelled()) return fail("transfer cancelled", GIT_EUSER);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return fail(fmt::format("timed out: {} for {} s", what, limit.count()));
        pollfd p{fd, events, 0};
        // With 250 ms left and no event, the polls last 100, 100 and about 50 ms.
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kPollSliceMs)));
        // Errors and hang-ups also make poll return a positive count, so 0 doesn't prove the
        // socket is healthy.
        if (rc > 0) return 0;
        if (rc < 0 && errno != EINTR) return fail(fmt::format("poll failed: {}", std::strerror(errno)));
    }
}

int connect_to(const std::string& host, const std::string& port, const TransferLimits& limits,
               base::os::UniqueFd& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
        return fail(fmt::format("failed to resolve address for {}: {}", host, ::gai_strerror(rc)));
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
    // Stays as it is if no socket could be created for any address.
    std::string last = "no address";
    for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        base::os::UniqueFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
        if (!fd) continue;
        if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
            // A non-blocking connect normally reports EINPROGRESS; other errors move on to the
            // next address.
            if (errno != EINPROGRESS) {
                last = std::strerror(errno);
                continue;
            }
            if (int rc = wait_for(fd.get(), POLLOUT, limits.connect, limits, "connecting to " + host); rc < 0)
                return rc;
            // Writable only means the attempt has ended; SO_ERROR tells whether it succeeded.
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len);
            if (error != 0) {
                last = std::strerror(error);
                continue;
            }
        }
        out = std::move(fd);
        return 0;
    }
    return fail(fmt::format("failed to connect to {}: {}", host, last));
}

}  // namespace vnkn_serve::git::transport_socket
