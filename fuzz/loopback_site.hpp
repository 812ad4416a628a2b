#pragma once
// What the fuzzers of the served paths share: the files they lay out, a server on loopback and a
// keep-alive HTTP/1.1 client of it, the request target made of fuzzed text, and the rules every answer keeps.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/server.hpp"
#include "base/text/case.hpp"
#include "base/urlencode/urlencode.hpp"
#include "fuzz_rules.hpp"

namespace loopback_site {

namespace sfs = std::filesystem;
using fuzz_rules::broken;

// What every file that may be served begins with, and what the files beside the served folder hold.
inline constexpr std::string_view kServed = "SERVED-";
inline constexpr std::string_view kOutside = "OUTSIDE-";

inline void write_text(const sfs::path& file, std::string_view text) {
    sfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A started server of `handler` on 127.0.0.1 at a free port, with one event loop; the run ends
// where it cannot listen.
struct Served {
    std::unique_ptr<base::http::Server> server;
    std::uint16_t port = 0;

    explicit Served(std::shared_ptr<base::http::Handler> handler) {
        auto address = base::http::SocketAddress::parse("127.0.0.1:0");
        if (!address) std::abort();
        auto bound =
            base::http::Server::bind(*address, std::move(handler), base::http::ServerOptions{.event_loops = 1});
        if (!bound) std::abort();
        server = std::move(*bound);
        port = server->local_address().port;
        server->start();
    }
};

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(std::string_view name) {
        std::string pattern = (sfs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        sfs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const sfs::path& path() const { return path_; }

private:
    sfs::path path_;
};

inline bool lies_inside(const sfs::path& path, const sfs::path& root) {
    const std::string p = path.lexically_normal().string();
    const std::string r = root.string();
    return p == r || (p.starts_with(r) && p.size() > r.size() && p[r.size()] == '/');
}

// The target as a client can send it: beginning with "/", controls and blanks percent-encoded.
inline std::string as_target(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string target = text.starts_with('/') ? "" : "/";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) {
            target += '%';
            target += kHex[byte >> 4];
            target += kHex[byte & 15];
        } else {
            target += c;
        }
    }
    return target;
}

struct Answer {
    unsigned status = 0;
    std::string head;  // the status line and the fields, lower-cased, each line ending in CRLF
    std::string body;

    // The value of the field `name` (lower case), if the answer has it.
    std::optional<std::string_view> field(std::string_view name) const {
        const std::string key = "\r\n" + std::string(name) + ": ";
        const auto at = head.find(key);
        if (at == std::string::npos) return std::nullopt;
        const auto from = at + key.size();
        return std::string_view(head).substr(from, head.find("\r\n", from) - from);
    }
};

// One keep-alive connection to a server on 127.0.0.1, opened again when it closes.
class Client {
public:
    explicit Client(std::uint16_t port) : port_(port) {}
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The answer to GET `target`, or nothing when the server closes the connection without one (a
    // head its parser does not take).
    std::optional<Answer> get(const std::string& target) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0 && !connect()) return std::nullopt;
            const std::string request =
                "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
            if (send_all(request))
                if (auto answer = read_answer()) return answer;
            close();
        }
        return std::nullopt;
    }

private:
    bool connect() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        timeval wait{.tv_sec = 10, .tv_usec = 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            close();
            return false;
        }
        buffer_.clear();
        return true;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool send_all(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    bool fill() {
        char chunk[16 * 1024];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    // One answer with a content-length (the servers' answers to GET all have one), or nothing.
    std::optional<Answer> read_answer() {
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return std::nullopt;
        Answer answer;
        answer.head = base::text::ascii_lowercase(buffer_.substr(0, end + 2));
        buffer_.erase(0, end + 4);
        if (answer.head.size() < 12 || !answer.head.starts_with("http/1.1 ")) broken("not an HTTP answer", answer.head);
        answer.status = static_cast<unsigned>(std::atoi(answer.head.c_str() + 9));
        const auto length_field = answer.field("content-length");
        if (!length_field) broken("answer without a content-length", answer.head);
        const std::size_t length = std::strtoull(std::string(*length_field).c_str(), nullptr, 10);
        while (buffer_.size() < length)
            if (!fill()) return std::nullopt;
        answer.body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        if (answer.field("connection") == "close") close();
        return answer;
    }

    std::uint16_t port_;
    int fd_ = -1;
    std::string buffer_;
};

// Whether the target holds `text` as sent or percent-decoded: an error answer may repeat it.
inline bool names(const std::string& target, std::string_view text) {
    return target.find(text) != std::string::npos || base::urlencode::urldecode(target).find(text) != std::string::npos;
}

// The rules of every answer: nothing of a file outside the served folder (an error answer may
// repeat what the target says, and the fuzzer soon learns the mark of those files), no failure of
// the server itself (`error_body` says whether a 5xx body is a clear error), and a redirect that
// stays on the server's origin.
template <class ClearError>
void check_answer(const Answer& answer, const std::string& target, ClearError error_body) {
    if (answer.body.find(kOutside) != std::string::npos && (answer.status == 200 || !names(target, kOutside)))
        broken("a file outside the served folder was served", target);
    if (answer.status >= 500 && !error_body(answer)) broken("the server failed", target + "\n" + answer.head);
    if (answer.status >= 300 && answer.status < 400) {
        const auto location = answer.field("location");
        if (!location) broken("redirect without a location", answer.head);
        if (location->size() < 1 || (*location)[0] != '/' ||
            (location->size() > 1 && ((*location)[1] == '/' || (*location)[1] == '\\')))
            broken("redirect off the server's origin", answer.head);
    }
}

}  // namespace loopback_site
