// Fuzzes the path handling of the sites the service serves and of its workspace-content route.
// The input is a request target. It goes to a real HTTP server on loopback whose router has the
// preview's shape (the asset folders under a base prefix, reached through a capture) and the dist
// server's (a folder at the fallback, looked up by the percent-decoded path), over one folder that
// holds links out of it; beside that folder lie files that must never be served. The same input,
// percent-decoded as the workspace-content route does, goes through the path guards with that
// folder as the work-dir. Rules: an answer of 200 carries a file of the folder; a redirect stays on
// the same origin; what a guard answers and what it opens lie inside the work-dir.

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
#include <optional>
#include <string>
#include <string_view>

#include "base/http/server.hpp"
#include "base/http/site_router.hpp"
#include "base/http/static_folder.hpp"
#include "base/text/case.hpp"
#include "base/urlencode/urlencode.hpp"
#include "fuzz_rules.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "quillo_utils/rel_path.hpp"
#include "quillo_utils/safe_join.hpp"

namespace {

namespace sfs = std::filesystem;
using fuzz_rules::broken;

constexpr std::size_t kMaxTarget = 2048;
// What every file of the served folder begins with, and what the files beside it hold.
constexpr std::string_view kServed = "SERVED-";
constexpr std::string_view kOutside = "OUTSIDE-";

void write_text(const sfs::path& file, std::string_view text) {
    sfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The tree: `root`/site is served and is the work-dir; a sibling whose name begins with the
// folder's, and a file beside it, are outside. Links inside lead in and out.
struct Tree {
    sfs::path root;
    sfs::path site;
    sfs::path canonical_site;

    Tree() {
        std::string pattern = (sfs::temp_directory_path() / "site-path-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        root = pattern;
        site = root / "site";
        write_text(root / "secret.txt", std::string(kOutside) + "secret");
        write_text(root / "site-evil/index.html", std::string(kOutside) + "sibling");
        write_text(site / "index.html", std::string(kServed) + "index");
        write_text(site / "a.txt", std::string(kServed) + "a");
        write_text(site / "sub/index.html", std::string(kServed) + "sub");
        write_text(site / "sub/b b.txt", std::string(kServed) + "b");
        write_text(site / "assets/app.css", std::string(kServed) + "css");
        write_text(site / "%2e%2e/x.html", std::string(kServed) + "encoded");
        sfs::create_directory_symlink("..", site / "up");
        sfs::create_symlink("../secret.txt", site / "secret-link");
        sfs::create_directory_symlink("../site-evil", site / "evil");
        sfs::create_symlink("a.txt", site / "a-link");
        sfs::create_directory_symlink(".", site / "self");
        canonical_site = sfs::canonical(site);
    }
    ~Tree() {
        std::error_code ec;
        sfs::remove_all(root, ec);
    }
};

const Tree& tree() {
    static const Tree made;
    return made;
}

bool lies_inside(const sfs::path& path, const sfs::path& root) {
    const std::string p = path.lexically_normal().string();
    const std::string r = root.string();
    return p == r || (p.starts_with(r) && p.size() > r.size() && p[r.size()] == '/');
}

// The server with the routes of the preview (assets under the base prefix /docs, through a
// capture; the mount itself) and of the dist server (the folder at the fallback).
struct Site {
    std::unique_ptr<base::http::Server> server;
    std::uint16_t port = 0;

    Site() {
        namespace http = base::http;
        const sfs::path folder = tree().site;
        http::SiteRouter folders;
        folders.fallback(http::static_folder(folder / "assets", http::static_folder(folder)));
        auto assets = std::make_shared<http::SiteRouter>(std::move(folders));
        http::SiteRouter inner;
        inner.get("/assets/{*path}", assets);
        inner.get("/", http::answer_with([](const http::Request&) {
                      return http::Response::text(200, std::string(kServed) + "home");
                  }));
        http::SiteRouter router;
        router.nest("/docs", inner);
        router.fallback(http::static_folder(folder));
        auto address = http::SocketAddress::parse("127.0.0.1:0");
        if (!address) std::abort();
        auto bound = http::Server::bind(*address, std::make_shared<http::SiteRouter>(std::move(router)),
                                        http::ServerOptions{.event_loops = 1});
        if (!bound) std::abort();
        server = std::move(*bound);
        port = server->local_address().port;
        server->start();
    }
};

Site& site() {
    static Site made;
    return made;
}

// One keep-alive connection to the site, opened again when it closes.
class Client {
public:
    ~Client() { close(); }

    struct Answer {
        unsigned status = 0;
        std::string head;
        std::string body;
    };

    std::optional<Answer> get(const std::string& target) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0 && !connect()) return std::nullopt;
            const std::string request =
                "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(site().port) + "\r\n\r\n";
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
        to.sin_port = htons(site().port);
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
    // One answer with a content-length (the site's answers all have one), or nothing.
    std::optional<Answer> read_answer() {
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return std::nullopt;
        Answer answer;
        answer.head = buffer_.substr(0, end + 2);
        buffer_.erase(0, end + 4);
        if (answer.head.size() < 12 || !answer.head.starts_with("HTTP/1.1 ")) broken("not an HTTP answer", answer.head);
        answer.status = static_cast<unsigned>(std::atoi(answer.head.c_str() + 9));
        const std::string lower = base::text::ascii_lowercase(answer.head);
        const auto length_at = lower.find("\r\ncontent-length:");
        if (length_at == std::string::npos) broken("answer without a content-length", answer.head);
        const std::size_t length = std::strtoull(lower.c_str() + length_at + 17, nullptr, 10);
        while (buffer_.size() < length)
            if (!fill()) return std::nullopt;
        answer.body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        if (lower.find("\r\nconnection: close") != std::string::npos) close();
        return answer;
    }

    int fd_ = -1;
    std::string buffer_;
};

// The target as a client can send it: beginning with "/", controls and blanks percent-encoded.
std::string as_target(std::string_view text) {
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

void check_site(std::string_view text) {
    static Client client;
    const std::string target = as_target(text);
    auto answer = client.get(target);
    if (!answer) return;  // refused at the connection (a head the parser does not take)
    if (answer->body.find(kOutside) != std::string::npos) broken("a file outside the site was served", target);
    if (answer->status == 200 && !answer->body.starts_with(kServed)) broken("200 without a file of the site", target);
    if (answer->status >= 500) broken("the site failed", target + "\n" + answer->head);
    if (answer->status == 307) {
        const std::string lower = base::text::ascii_lowercase(answer->head);
        const auto at = lower.find("\r\nlocation: ");
        if (at == std::string::npos) broken("redirect without a location", answer->head);
        const std::string_view location = std::string_view(answer->head).substr(at + 12);
        if (location.size() < 2 || location[0] != '/' || location[1] == '/' || location[1] == '\\')
            broken("redirect off the site's origin", answer->head);
    }
}

void check_inside(const sfs::path& path, std::string_view what, std::string_view rel) {
    if (!lies_inside(path, tree().canonical_site)) broken(what.data(), std::string(rel) + " -> " + path.string());
}

// The workspace-content route's reading of its rest, through each guard.
void check_guards(std::string_view text) {
    namespace fs = vnkn_serve::fs;
    const std::string decoded = base::urlencode::urldecode(text);
    const std::string_view rel = vnkn_serve::rel_path::without_leading_slashes(decoded);
    const sfs::path& work_dir = tree().site;
    for (const fs::Guard guard : {fs::Guard::lenient, fs::Guard::strict}) {
        auto opened = fs::open_guarded(work_dir, rel, guard, O_RDONLY | O_CLOEXEC);
        if (!opened) continue;
        check_inside(opened->guarded.path, "a guard answered a path outside the work-dir", rel);
        if (!opened->fd) continue;
        std::error_code ec;
        const sfs::path real = sfs::read_symlink("/proc/self/fd/" + std::to_string(opened->fd.get()), ec);
        if (!ec) check_inside(real, "a guard opened a file outside the work-dir", rel);
    }
    if (auto entry = fs::guard_entry(work_dir, rel)) {
        check_inside(entry->folder.path, "an entry's folder lies outside the work-dir", rel);
        if (entry->name.find('/') != std::string::npos || entry->name == "..")
            broken("an entry's name is no single name", rel);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxTarget) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_site(text);
    check_guards(text);
    return 0;
}
