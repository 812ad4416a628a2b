// Fuzzes the paths of the dist server: the server as the site's export serves it, on loopback, over
// a folder that holds links out of it, pages in hashed folders, a named pipe and entries whose names
// are hard to write in a URL; beside it lie files that must never be served. The input is a request
// target. Rules: an answer of 200 carries a file of the folder (or the ping's "PONG"), the server
// never fails (5xx), nothing outside the folder is answered, and a redirect stays on its origin.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/async/channel.hpp"
#include "base/async/runtime.hpp"
#include "fuzz_rules.hpp"
#include "loopback_site.hpp"
#include "serve/dist_server.hpp"
#include "vantle_publish_core/export/link_meta.hpp"

namespace {

namespace sfs = std::filesystem;
using fuzz_rules::broken;
using loopback_site::kOutside;
using loopback_site::kServed;
using loopback_site::write_text;
using vantle_publish::serve::DistServer;

constexpr std::size_t kMaxTarget = 2048;

// `root`/dist is served; a sibling whose name begins with the folder's, and a file beside it, are
// outside, and links inside (some where the hashed pages lie) lead to them.
struct Tree {
    loopback_site::TempFolder root{"dist-path-fuzz"};
    sfs::path dist = root.path() / "dist";

    static std::string hashed(std::string_view folder, std::string_view name) {
        return vantle_publish_core::export_::link_meta::hashed_page_path(folder, name);
    }

    Tree() {
        const sfs::path secret = root.path() / "secret.html";
        write_text(secret, std::string(kOutside) + "secret");
        write_text(root.path() / "dist-evil/index.html", std::string(kOutside) + "sibling");
        for (const std::string& name :
             {std::string("index.html"), std::string("about/index.html"), std::string("style.css"),
              std::string("file.weird"), std::string("x y/index.html"), std::string("caf\xc3\xa9/index.html"),
              std::string("%2e%2e/index.html"), std::string("a\\b.html"), std::string("new\nline.html"),
              std::string("..."), std::string("evil.com/index.html"), std::string("%2F/index.html"),
              hashed("posts", "hello.html"), hashed("a", "x%20y.html"), hashed("a", "%FF.html"),
              hashed("posts", "..%2fsecret.html")})
            write_text(dist / name, std::string(kServed) + name);
        write_text(dist / hashed("posts", "bad.html"), std::string(kServed) + "\xff\xfe");
        sfs::create_symlink(secret, dist / "out.html");
        sfs::create_symlink("../secret.html", dist / "rel-out.html");
        sfs::create_directory_symlink("..", dist / "up");
        sfs::create_directory_symlink("../dist-evil", dist / "evil");
        sfs::create_directory_symlink(".", dist / "self");
        sfs::create_symlink("loop.html", dist / "loop.html");
        sfs::create_directory_symlink("../../dist-evil", dist / "about/evil");
        const sfs::path leak = dist / hashed("posts", "leak.html");
        sfs::create_directories(leak.parent_path());
        sfs::create_symlink(secret, leak);
        const sfs::path leak_index = dist / hashed("posts", "index.html");
        sfs::create_directories(leak_index.parent_path());
        sfs::create_symlink(secret, leak_index);
        if (::mkfifo((dist / "pipe.html").c_str(), 0600) != 0) std::abort();
        const sfs::path hashed_pipe = dist / hashed("posts", "pipe.html");
        sfs::create_directories(hashed_pipe.parent_path());
        if (::mkfifo(hashed_pipe.c_str(), 0600) != 0) std::abort();
        if (::mkfifo((dist / "fifo").c_str(), 0600) != 0) std::abort();
        sfs::create_directories(dist / "fifo-dir");
        if (::mkfifo((dist / "fifo-dir/index.html").c_str(), 0600) != 0) std::abort();
    }
};

const Tree& tree() {
    static const Tree made;
    return made;
}

// The dist server serving until the process ends.
struct Site {
    base::async::Runtime runtime{{.io_threads = 1, .blocking_threads = 2, .waiting_threads = 1}};
    std::optional<base::async::ChannelSender<std::monostate>> keep_serving;
    std::uint16_t port = 0;

    Site() {
        auto bound = DistServer::bind(runtime, tree().dist.string(), "127.0.0.1:0");
        if (!bound) std::abort();
        port = bound->local_address().port;
        auto [serving, stop] = base::async::channel<std::monostate>(1);
        keep_serving.emplace(std::move(serving));
        // The handle is dropped: the task keeps serving.
        (void)runtime.spawn(DistServer::serve_until(std::move(*bound), std::move(stop)));
    }
};

// Never destroyed: the server serves until the process exits.
Site& site() {
    static Site& made = *new Site;
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxTarget) return 0;
    const std::string target = loopback_site::as_target(std::string_view(reinterpret_cast<const char*>(data), size));
    static loopback_site::Client client(site().port);
    const auto answer = client.get(target);
    if (!answer) return 0;  // refused at the connection (a head the parser does not take)
    if (answer->status == 200 && !answer->body.starts_with(kServed) && answer->body != "PONG")
        broken("200 without a file of the folder", target);
    loopback_site::check_answer(*answer, target, [](const loopback_site::Answer&) { return false; });
    return 0;
}
