// Fuzzes the paths of the service's file routes through its front door: the service's router with
// the file routes as the service registers them, on a real HTTP server on loopback, its handlers on
// the runtime's pools. The work-dir holds links out of it and entries whose names are hard to write
// in a URL; beside it lie files that must never be served. The first byte of the input picks how
// the work-dir is named (the workspace-content route with the folder's own path, with a trailing
// "/", through a link to it; the raw route's query), or sends the rest as any path under "/api".
// Rules: an answer of 200 carries a file of the work-dir, a failure of the service (5xx) is an error
// envelope of the file routes other than "join_error" (a handler that threw or never ran), and
// nothing outside the work-dir is ever answered.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/runtime.hpp"
#include "base/http/server.hpp"
#include "base/urlencode/urlencode.hpp"
#include "fs/fs_routes.hpp"
#include "fuzz_rules.hpp"
#include "httpd/router.hpp"
#include "loopback_site.hpp"

namespace {

namespace sfs = std::filesystem;
namespace httpd = vnkn_serve::httpd;
using fuzz_rules::broken;
using loopback_site::kOutside;
using loopback_site::kServed;
using loopback_site::write_text;

constexpr std::size_t kMaxTarget = 2048;

// `root`/work is the work-dir; a sibling whose name begins with the folder's, and a file beside
// it, are outside, and links inside lead to them.
struct Tree {
    loopback_site::TempFolder root{"api-path-fuzz"};
    sfs::path work = root.path() / "work";
    sfs::path work_link = root.path() / "work-link";

    Tree() {
        const sfs::path secret = root.path() / "secret.txt";
        write_text(secret, std::string(kOutside) + "secret");
        write_text(root.path() / "work-evil/a.md", std::string(kOutside) + "sibling");
        for (const char* name : {"a.md", "sub/b b.txt", "\xc3\xa9.md", "new\nline.md", "back\\slash.md", "%2e%2e/x.md",
                                 "...", ".hidden/c.md", "?q.md", "#f.md", "sub/%2F.md", "-.md"})
            write_text(work / name, std::string(kServed) + name);
        // Larger than what is answered from memory: sent from the file.
        write_text(work / "big.bin", std::string(kServed) + std::string(httpd::kRawInlineLimit + 1, 'x'));
        sfs::create_directory_symlink("..", work / "up");
        sfs::create_symlink("../secret.txt", work / "secret-link");
        sfs::create_symlink(secret, work / "abs-secret");
        sfs::create_directory_symlink("../work-evil", work / "evil");
        sfs::create_symlink("../../secret.txt", work / "sub/deep");
        sfs::create_symlink("../secret.txt", work / "new\nout");
        sfs::create_symlink("../secret.txt", work / "\xc3\xa9-out");
        sfs::create_symlink("a.md", work / "a-link");
        sfs::create_directory_symlink(".", work / "self");
        sfs::create_symlink("missing", work / "dangling");
        sfs::create_symlink("loop", work / "loop");
        if (::mkfifo((work / "pipe").c_str(), 0600) != 0) std::abort();
        sfs::create_directory_symlink(work, work_link);
    }
};

const Tree& tree() {
    static const Tree made;
    return made;
}

// The router on a server of its own, its handlers on the pools of a small runtime.
struct Service {
    base::async::Runtime runtime{{.io_threads = 1, .blocking_threads = 2, .waiting_threads = 2}};
    std::vector<httpd::Route> routes = httpd::file_routes();
    loopback_site::Served served{router()};

    std::shared_ptr<base::http::Handler> router() {
        auto address = base::http::SocketAddress::parse("127.0.0.1:0");
        if (!address) std::abort();
        return std::make_shared<httpd::Router>(
            httpd::AppState{std::make_shared<const httpd::ServeArgs>()}, routes, *address,
            [this](std::function<void()> work) { runtime.post_waiting(std::move(work)); },
            [this](std::function<void()> work) { runtime.post_blocking(std::move(work)); });
    }
};

// Never destroyed: the server serves until the process exits.
Service& service() {
    static Service& made = *new Service;
    return made;
}

std::string encoded(const sfs::path& path) { return base::urlencode::urlencode_strict(path.string()); }

// The target the first byte picks, with the rest of the input in it.
std::string target_of(char pick, std::string_view rest) {
    const std::string path = loopback_site::as_target(rest);
    const std::string content = "/api/ws/content/";
    switch (pick) {
        case 'c': return content + encoded(tree().work) + path;
        case 's': return content + encoded(tree().work) + "%2F" + path;
        case 'l': return content + encoded(tree().work_link) + path;
        case 'q': return "/api/fs/raw?workDir=" + encoded(tree().work) + "&path=" + path.substr(1);
        default: return "/api" + path;
    }
}

// A failure the file routes answer: their error envelope, except "join_error" (a handler that threw
// or never ran).
bool clear_error(const loopback_site::Answer& answer) {
    return answer.body.starts_with(R"({"ok":false,"error":{"code":")") &&
           !answer.body.starts_with(R"({"ok":false,"error":{"code":"join_error")");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kMaxTarget) return 0;
    static constexpr std::string_view kPicks = "cslqa";
    const char pick = kPicks.find(static_cast<char>(data[0])) != std::string_view::npos
                          ? static_cast<char>(data[0])
                          : kPicks[data[0] % kPicks.size()];
    const std::string target = target_of(pick, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    static loopback_site::Client client(service().served.port);
    const auto answer = client.get(target);
    if (!answer) return 0;  // refused at the connection (a head the parser does not take)
    if (answer->status == 200 && !answer->body.starts_with(kServed))
        broken("200 without a file of the work-dir", target);
    loopback_site::check_answer(*answer, target, clear_error);
    return 0;
}
