/*
 * Gives a test a peer whose TCP connections succeed but whose replies never come. The constructor
 * binds and listens before it starts the thread, so url() works as soon as it returns. That thread
 * alone accepts and closes sockets, and shares the stop flag and the counter with the test as
 * atomics.
 */
#pragma once
// A loopback server that accepts connections and never sends a byte; it stops when it goes
// away, or by itself after a minute.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // The port stays 0, so the kernel picks a free one; getsockname then reads it back for
        // url().
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~SilentServer() {
        stop_ = true;
        thread_.join();
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int accepted() const { return accepted_.load(); }

private:
    void run() {
        // Keeps accepted sockets open until the loop ends, since closing one earlier would show
        // its client an end of stream.
        std::vector<int> held;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            pollfd p{listener_, POLLIN, 0};
            // Waits at most 50 ms, so a stop or the deadline is noticed soon and the destructor's
            // join stays short.
            if (::poll(&p, 1, 50) == 1) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    held.push_back(fd);
                    ++accepted_;
                }
            }
        }
        for (int fd : held) ::close(fd);
        ::close(listener_);
    }

    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace test_support
