#pragma once
// A small blocking HTTP/1.1 client on a raw loopback socket, for tests that need control over the
// bytes on the wire (100-continue, chunked bodies, streams, odd headers).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/wait_for.hpp"

namespace test_support {

// A port that was free a moment ago (bound to port 0, then released).
inline std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

struct RawResponse {
    unsigned status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                            // de-chunked
    bool has(const std::string& name) const { return headers.count(name) != 0; }
};

class RawClient {
public:
    explicit RawClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    // Makes the close a reset (SO_LINGER 0): the peer sees ECONNRESET, not an orderly end.
    void reset_on_close() {
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }

    // Ends the sending side: the peer reads the end a closing client leaves, while its answer can
    // still be read here.
    void end_sending() { ::shutdown(fd_, SHUT_WR); }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Reads until `marker` is in the buffer (true) or the time is up or the peer closed (false). The
    // default time is the wait guard: a test waits as long as the machine needs.
    bool read_until(std::string_view marker, std::chrono::milliseconds timeout = wait_guard) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (buffer_.find(marker) == std::string::npos) {
            if (!fill(deadline)) return false;
        }
        return true;
    }

    // True when the peer closes the connection within `timeout` (bytes arriving meanwhile are kept).
    bool closed_within(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!eof_) {
            if (!fill(deadline)) return eof_;
        }
        return true;
    }

    // One response; `head` for the answer to a HEAD request (no body follows).
    std::optional<RawResponse> read_response(bool head = false, std::chrono::milliseconds timeout = wait_guard) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        auto budget = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        };
        if (!read_until("\r\n\r\n", budget())) return std::nullopt;
        auto end = buffer_.find("\r\n\r\n");
        std::string head_text = buffer_.substr(0, end);
        buffer_.erase(0, end + 4);
        RawResponse r;
        auto line_end = head_text.find("\r\n");
        std::string status_line = head_text.substr(0, line_end);
        r.status = static_cast<unsigned>(std::stoul(status_line.substr(9, 3)));
        std::string_view rest =
            line_end == std::string::npos ? std::string_view() : std::string_view(head_text).substr(line_end + 2);
        while (!rest.empty()) {
            auto e = rest.find("\r\n");
            std::string_view line = rest.substr(0, e);
            auto colon = line.find(':');
            std::string name(line.substr(0, colon));
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            r.headers[name] = std::string(value);
            if (e == std::string_view::npos) break;
            rest.remove_prefix(e + 2);
        }
        if (head || r.status == 100 || r.status == 204 || r.status == 304) return r;
        if (r.has("content-length")) {
            std::size_t len = std::stoul(r.headers["content-length"]);
            while (buffer_.size() < len)
                if (!fill(deadline)) return std::nullopt;
            r.body = buffer_.substr(0, len);
            buffer_.erase(0, len);
        } else if (r.has("transfer-encoding")) {
            for (;;) {
                if (!read_until("\r\n", budget())) return std::nullopt;
                auto e = buffer_.find("\r\n");
                std::size_t size = std::stoul(buffer_.substr(0, e), nullptr, 16);
                while (buffer_.size() < e + 2 + size + 2)
                    if (!fill(deadline)) return std::nullopt;
                r.body += buffer_.substr(e + 2, size);
                buffer_.erase(0, e + 2 + size + 2);
                if (size == 0) break;
            }
        } else {
            while (!eof_)
                if (!fill(deadline)) break;
            r.body = std::move(buffer_);
            buffer_.clear();
        }
        return r;
    }

    std::string& buffer() { return buffer_; }

private:
    bool fill(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || eof_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[16384];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    std::string buffer_;
};

// A request with the usual head fields; `extra` lines end with "\r\n".
inline std::string request(std::string_view method, std::string_view target, std::string_view extra = {},
                           std::string_view body = {}) {
    std::string r = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    r += extra;
    if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "\r\n";
    r += body;
    return r;
}

}  // namespace test_support
