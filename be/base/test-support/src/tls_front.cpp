/*
 * Puts TLS in front of a plain loopback port. The constructor makes a key and certificate, writes
 * the certificate file, loads both into an SSL_CTX and starts the acceptor thread, which gives
 * each client a relay thread of its own. A relay completes the handshake, connects to the backend
 * and copies bytes both ways over non-blocking sockets. Waits in poll are capped at 20 ms so that
 * the shared stop flag and the deadlines are seen; the acceptor joins the relays before it ends.
 */
#include "support/tls_front.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto lifetime = std::chrono::minutes(1);

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "tls front: %s\n", what);
    ERR_print_errors_fp(stderr);
    std::abort();
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension is freed here.
void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || X509_add_ext(cert, ext, -1) != 1) die("certificate extension");
    X509_EXTENSION_free(ext);
}

// Returns a non-blocking socket, or -1 when bind, listen or connect fails. O_NONBLOCK is set last,
// so connect has finished by then instead of reporting that it is in progress.
int loopback_socket(std::uint16_t port, bool listen) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    auto* raw = reinterpret_cast<sockaddr*>(&addr);
    if (listen ? (::bind(fd, raw, sizeof addr) != 0 || ::listen(fd, 16) != 0) : ::connect(fd, raw, sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

}  // namespace

struct TlsFront::Context {
    SSL_CTX* ctx = nullptr;
    ~Context() { SSL_CTX_free(ctx); }
};

TlsFront::TlsFront(std::uint16_t backend_port, std::filesystem::path certificate_file)
    : context_(std::make_shared<Context>()),
      backend_port_(backend_port),
      certificate_file_(std::move(certificate_file)) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) die("key");
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from a minute ago until an hour from now, so a client whose clock is slightly behind
    // still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    add_extension(cert, NID_basic_constraints, "critical,CA:TRUE");
    // Clients that connect by IP address match it against an IP entry here, not a DNS name.
    add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1");
    // Signing comes last because the signature covers every field and extension set above.
    if (X509_sign(cert, key, EVP_sha256()) == 0) die("sign");

    BIO* out = BIO_new_file(certificate_file_.c_str(), "w");
    if (!out || PEM_write_bio_X509(out, cert) != 1) die("certificate file");
    BIO_free(out);

    context_->ctx = SSL_CTX_new(TLS_server_method());
    if (!context_->ctx || SSL_CTX_use_certificate(context_->ctx, cert) != 1 ||
        SSL_CTX_use_PrivateKey(context_->ctx, key) != 1)
        die("context");
    // The SSL_CTX holds its own references to the certificate and key, so these can go.
    X509_free(cert);
    EVP_PKEY_free(key);

    listener_ = loopback_socket(0, true);
    if (listener_ < 0) die("listen");
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { run(); });
}

// Joining the acceptor is enough: run() joins the relays before it returns, so no thread outlives
// the members it uses.
TlsFront::~TlsFront() {
    stop_ = true;
    acceptor_.join();
}

std::string TlsFront::url(std::string_view target) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

void TlsFront::run() {
    const auto until = Clock::now() + lifetime;
    while (!stop_ && Clock::now() < until) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0) relays_.emplace_back([this, client] { relay(client); });
    }
    // Needed when the loop ended by its deadline: relays watch this flag, and the joins below
    // would otherwise wait for their own deadlines.
    stop_ = true;
    for (auto& t : relays_) t.join();
    ::close(listener_);
}

namespace {

// One client connection and its backend connection, closed on destruction.
class Relay {
public:
    Relay(SSL_CTX* ctx, int client, const std::atomic<bool>& stop)
        : ssl_(SSL_new(ctx)), client_(client), stop_(stop), until_(Clock::now() + lifetime) {
        SSL_set_fd(ssl_, client_);
    }
    ~Relay() {
        // Tries to tell the client that the TLS stream ends, without waiting for its answer.
        // SSL_free leaves a descriptor given by SSL_set_fd open, hence the explicit close.
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ::close(client_);
        if (backend_ >= 0) ::close(backend_);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    bool handshake() {
        for (;;) {
            const int r = SSL_accept(ssl_);
            if (r == 1) return true;
            if (!wait_tls(r)) return false;
        }
    }

    // Passes bytes both ways until either side closes or the front stops.
    void pump(std::uint16_t backend_port) {
        backend_ = loopback_socket(backend_port, false);
        if (backend_ < 0) return;
        char buffer[16384];
        while (live()) {
            bool moved = false;
            // Reads until OpenSSL has nothing more: decrypted bytes may sit in its buffer, where
            // poll on the client socket cannot see them.
            for (;;) {
                const int n = SSL_read(ssl_, buffer, sizeof buffer);
                if (n <= 0) {
                    const int e = SSL_get_error(ssl_, n);
                    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return;
                    break;
                }
                if (!send_plain(buffer, n)) return;
                moved = true;
            }
            const ssize_t m = ::recv(backend_, buffer, sizeof buffer, MSG_DONTWAIT);
            // 0 means the backend closed its side; EAGAIN only means that it has nothing to send
            // yet.
            if (m == 0 || (m < 0 && errno != EAGAIN)) return;
            if (m > 0) {
                if (!send_tls(buffer, static_cast<int>(m))) return;
                moved = true;
            }
            // Sleeps only after a round in which nothing moved. A 40,000-byte reply needs at least
            // three rounds of up to 16,384 bytes, and none of those that carry data waits.
            if (!moved) {
                pollfd p[2] = {{client_, POLLIN, 0}, {backend_, POLLIN, 0}};
                ::poll(p, 2, 20);
            }
        }
    }

private:
    bool live() const { return !stop_ && Clock::now() < until_; }

    // After a TLS call returned `result`: waits when it asked to, false when it failed.
    bool wait_tls(int result) {
        // Has to come right after the failed call on the same thread, since it also looks at that
        // thread's error queue.
        const int e = SSL_get_error(ssl_, result);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) return false;
        pollfd p{client_, static_cast<short>(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        ::poll(&p, 1, 20);
        return live();
    }

    // After a want-read or want-write, OpenSSL expects the same write again; bytes and size change
    // only on success, so the retry matches.
    bool send_tls(const char* bytes, int size) {
        while (size > 0) {
            const int n = SSL_write(ssl_, bytes, size);
            if (n > 0) {
                bytes += n;
                size -= n;
            } else if (!wait_tls(n)) {
                return false;
            }
        }
        return true;
    }

    bool send_plain(const char* bytes, ssize_t size) {
        while (size > 0) {
            // MSG_NOSIGNAL turns a write to a closed backend into an error return; SIGPIPE would
            // by default end the test program.
            const ssize_t n = ::send(backend_, bytes, static_cast<std::size_t>(size), MSG_NOSIGNAL);
            if (n > 0) {
                bytes += n;
                size -= n;
                continue;
            }
            if (errno != EAGAIN) return false;
            pollfd p{backend_, POLLOUT, 0};
            ::poll(&p, 1, 20);
            if (!live()) return false;
        }
        return true;
    }

    SSL* ssl_;
    int client_;
    int backend_ = -1;
    // Refers to the front's own flag, which outlives the relay because the front joins its threads
    // first.
    const std::atomic<bool>& stop_;
    Clock::time_point until_;
};

}  // namespace

void TlsFront::relay(int client) {
    Relay relay(context_->ctx, client, stop_);
    if (!relay.handshake()) return;
    ++handshakes_;
    relay.pump(backend_port_);
}

}  // namespace test_support
