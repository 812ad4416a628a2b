#pragma once
// A TLS front on 127.0.0.1 for tests: it ends TLS with a self-signed certificate for the address
// 127.0.0.1, made when it starts, and passes the plain bytes of each connection to a backend port
// on loopback (a `base::http::TestServer`, say). Clients trust it through the certificate file it
// writes. It stops when it goes away, or by itself after a minute.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class TlsFront {
public:
    // Writes the certificate (PEM) to `certificate_file`; aborts the test program when OpenSSL
    // or the socket calls fail.
    TlsFront(std::uint16_t backend_port, std::filesystem::path certificate_file);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:{port}" followed by `target`.
    std::string url(std::string_view target = "/") const;
    const std::filesystem::path& certificate_file() const { return certificate_file_; }
    // Connections whose TLS handshake completed.
    int handshakes() const { return handshakes_.load(); }

    struct Context;

private:
    void run();
    void relay(int client);

    std::shared_ptr<Context> context_;
    std::uint16_t backend_port_;
    std::filesystem::path certificate_file_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> handshakes_{0};
    std::thread acceptor_;
    std::vector<std::thread> relays_;
};

}  // namespace test_support
