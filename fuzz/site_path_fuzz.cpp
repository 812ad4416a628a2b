// Fuzzes the path handling of the sites the service serves and of its workspace-content route.
// The input is a request target. It goes to a real HTTP server on loopback whose router has the
// preview's shape (the asset folders under a base prefix, reached through a capture) and the dist
// server's (a folder at the fallback, looked up by the percent-decoded path), over one folder that
// holds links out of it; beside that folder lie files that must never be served. The same input,
// percent-decoded as the workspace-content route does, goes through the path guards with that
// folder as the work-dir. Rules: an answer of 200 carries a file of the folder; a redirect stays on
// the same origin; what a guard answers and what it opens lie inside the work-dir.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/http/server.hpp"
#include "base/http/site_router.hpp"
#include "base/http/static_folder.hpp"
#include "base/urlencode/urlencode.hpp"
#include "fuzz_rules.hpp"
#include "loopback_site.hpp"
#include "quillo_utils/guarded_open.hpp"
#include "quillo_utils/rel_path.hpp"
#include "quillo_utils/safe_join.hpp"

namespace {

namespace sfs = std::filesystem;
using fuzz_rules::broken;
using loopback_site::kOutside;
using loopback_site::kServed;
using loopback_site::write_text;

constexpr std::size_t kMaxTarget = 2048;

// The tree: `root`/site is served and is the work-dir; a sibling whose name begins with the
// folder's, and a file beside it, are outside. Links inside lead in and out.
struct Tree {
    loopback_site::TempFolder root{"site-path-fuzz"};
    sfs::path site = root.path() / "site";
    sfs::path canonical_site;

    Tree() {
        write_text(root.path() / "secret.txt", std::string(kOutside) + "secret");
        write_text(root.path() / "site-evil/index.html", std::string(kOutside) + "sibling");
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
};

const Tree& tree() {
    static const Tree made;
    return made;
}

// The server with the routes of the preview (assets under the base prefix /docs, through a
// capture; the mount itself) and of the dist server (the folder at the fallback).
std::shared_ptr<base::http::SiteRouter> site_router() {
    namespace http = base::http;
    const sfs::path folder = tree().site;
    http::SiteRouter folders;
    folders.fallback(http::static_folder(folder / "assets", http::static_folder(folder)));
    auto assets = std::make_shared<http::SiteRouter>(std::move(folders));
    http::SiteRouter inner;
    inner.get("/assets/{*path}", assets);
    inner.get("/", http::answer_with(
                       [](const http::Request&) { return http::Response::text(200, std::string(kServed) + "home"); }));
    http::SiteRouter router;
    router.nest("/docs", inner);
    router.fallback(http::static_folder(folder));
    return std::make_shared<http::SiteRouter>(std::move(router));
}

loopback_site::Served& site() {
    static loopback_site::Served made(site_router());
    return made;
}

void check_site(std::string_view text) {
    static loopback_site::Client client(site().port);
    const std::string target = loopback_site::as_target(text);
    auto answer = client.get(target);
    if (!answer) return;  // refused at the connection (a head the parser does not take)
    if (answer->status == 200 && !answer->body.starts_with(kServed)) broken("200 without a file of the site", target);
    loopback_site::check_answer(*answer, target, [](const loopback_site::Answer&) { return false; });
}

void check_inside(const sfs::path& path, std::string_view what, std::string_view rel) {
    if (!loopback_site::lies_inside(path, tree().canonical_site))
        broken(what.data(), std::string(rel) + " -> " + path.string());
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
