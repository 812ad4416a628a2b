// Fuzzes the HTTP client's reading of a response: status line, header fields, interim responses,
// redirects and bodies (by length, chunked or to the end of the connection) go through libcurl and
// the client's own header and body callbacks, exactly as a request of the service sets them up.
// No network: libcurl connects to a listening socket of the fuzzer's own on 127.0.0.1, and once
// the connection stands (before the request is sent) the fuzzer accepts it and writes the
// response. The first input byte picks the request's options (redirects followed, a body limit, a
// head reader, a body reader that stops, HEAD); the rest is the response, and after a line holding
// only "====" a second one that the same client reads next (with the options of the byte's top
// bits), on a handle of its own sharing the first one's connections, as the client does. The status is libcurl's reading
// (it reads a status leniently: "HTTP/204" is HTTP/2 with status 4); an answer must have header
// names without colon or outer blanks and a body within its limit, and a head reader sees one
// final status only. A broken rule aborts the run like a crash does.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/http/client.hpp"
#include "base/http/message.hpp"
#include "curl_transfer.hpp"
#include "fuzz_rules.hpp"

namespace {

using fuzz_rules::broken;

constexpr std::size_t kMaxText = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 64;
constexpr std::string_view kNext = "\n====\n";

// The fuzzer's end of the connections: a socket listening on 127.0.0.1, made once.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            broken("no loopback listener", std::strerror(errno));
        port = ntohs(address.sin_port);
    }
    // Closes the connections nobody answered (those of followed redirects).
    void drain() const {
        for (int unanswered; (unanswered = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(unanswered);
    }
};

// The response of one exchange, written when libcurl's first connection stands; a followed
// redirect's further connections get no answer.
struct Answer {
    const Listener* listener;
    std::string_view response;
    int accepted = -1;
};

int on_connected(void* user, char*, char*, int, int) {
    auto* a = static_cast<Answer*>(user);
    if (a->accepted >= 0) return CURL_PREREQFUNC_ABORT;
    a->accepted = ::accept4(a->listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (a->accepted < 0) return CURL_PREREQFUNC_ABORT;
    for (std::size_t sent = 0; sent < a->response.size();) {
        const ssize_t n = ::send(a->accepted, a->response.data() + sent, a->response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(a->accepted, SHUT_WR);
    return CURL_PREREQFUNC_OK;
}

bool trimmed(std::string_view s) {
    return !s.empty() && s.front() != ' ' && s.front() != '\t' && s.back() != ' ' && s.back() != '\t';
}

// One exchange of the client, on a handle of its own sharing the connections of `share` as the
// client's handles do: the request's options from `options`, `response` the answer.
void exchange(CURLSH* share, const Listener& listener, std::uint8_t options, std::string_view response) {
    namespace http = base::http;
    http::ClientRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(listener.port) + "/page";
    request.method = (options & 16) ? "HEAD" : "GET";
    request.follow_redirects = (options & 1) != 0;
    request.max_body_size = (options & 2) ? kBodyLimit : 0;
    request.timeout = std::chrono::milliseconds(500);
    unsigned heads = 0;
    if (options & 4)
        request.on_head = [&heads](unsigned status, const http::Headers&) {
            ++heads;
            if (status >= 100 && status < 200) broken("head reader saw an interim status", std::to_string(status));
        };
    std::size_t seen = 0;
    if (options & 8)
        request.on_body = [&seen](std::string_view piece) {
            seen += piece.size();
            return seen < 32;
        };

    Answer answer_of{&listener, response};
    CURL* const easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    http::curl::Transfer transfer;
    if (auto ready = http::curl::prepare(easy, request, transfer); ready) {
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_connected);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, &answer_of);
        const CURLcode code = curl_easy_perform(easy);
        auto answer = http::curl::conclude(easy, code, request, transfer);
        if (answer) {
            for (const auto& [name, value] : answer->headers.entries()) {
                if (!trimmed(name) || name.find(':') != std::string::npos) broken("header name not trimmed", name);
                if (!value.empty() && !trimmed(value)) broken("header value not trimmed", value);
            }
            if (request.max_body_size != 0 && answer->body.size() > request.max_body_size)
                broken("body beyond its limit", response);
            if (auto type = answer->headers.get("Content-Type")) (void)http::content_type_charset(*type);
        }
        if (heads > 1 && !request.follow_redirects) broken("head reader called twice", response);
    }
    curl_easy_cleanup(easy);
    if (answer_of.accepted >= 0) ::close(answer_of.accepted);
    listener.drain();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxText) return 0;
    const std::uint8_t options = data[0];
    const std::string_view responses(reinterpret_cast<const char*>(data + 1), size - 1);
    base::http::curl::ensure_initialised();
    static const Listener listener;
    // A client keeps its connections from one request to the next: a second response, after a line
    // holding only "====", is read by a second exchange of the same client.
    CURLSH* const share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    const std::size_t cut = responses.find(kNext);
    exchange(share, listener, options, responses.substr(0, cut));
    if (cut != std::string_view::npos) exchange(share, listener, options >> 5, responses.substr(cut + kNext.size()));
    curl_share_cleanup(share);
    return 0;
}
