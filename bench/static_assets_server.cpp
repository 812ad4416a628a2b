// A site server for bench/static_assets.sh on a free loopback port:
//   bench_static_assets_server dist FOLDER   the dist file server over FOLDER
// Prints "port {n}" once it listens, then serves until its input closes.

#include <iostream>
#include <string>
#include <variant>

#include "base/async/channel.hpp"
#include "base/async/runtime.hpp"
#include "serve/dist_server.hpp"

namespace {

int serve_dist(const std::string& folder) {
    base::async::Runtime runtime;
    auto server = vantle_publish::serve::DistServer::bind(runtime, folder, "127.0.0.1:0");
    if (!server) {
        std::cerr << "bind: " << server.error().display_chain() << "\n";
        return 1;
    }
    const auto port = server->local_address().port;
    auto [stop, shutdown] = base::async::channel<std::monostate>(1);
    auto task = runtime.spawn(vantle_publish::serve::DistServer::serve_until(std::move(*server), std::move(shutdown)));
    std::cout << "port " << port << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    { auto dropped = std::move(stop); }
    auto done = task.join();
    return done && *done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "dist") return serve_dist(argv[2]);
    std::cerr << "usage: bench_static_assets_server dist FOLDER\n";
    return 2;
}
