/*
 * Takes the process from its arguments to its exit status. `run_main` sets up logging before
 * anything else, then `startup` parses the arguments and runs the command. Errors travel back as
 * results and are printed once, in `run_main`. For `httpd`, the runtime lives in `startup`, so
 * that blocking work can be given the rest of the grace after the server has stopped.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/async/runtime.hpp"
#include "cli/cli.hpp"
#include "cli/http_serve.hpp"
#include "openapi/api_doc.hpp"
#include "routes.hpp"
#include "vantle_publish_core/asset_cdn.hpp"

namespace vnkn_serve::cli {

namespace {

// The whole text on standard output, written and flushed, or the error.
base::Result<void> print(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // A short write skips the flush, so `errno` still tells of the write. Without the flush, a
    // full disk could go unnoticed until after success was reported.
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return std::unexpected(base::err::Error(std::string("write standard output: ") + std::strerror(errno)));
    }
    return {};
}

}  // namespace

base::Result<void> startup(int argc, char** argv) {
    std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "quillo";
    // With `argc` 0 the range is empty, and `parse` answers with the root help and status 2.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto parsed = parse(program, args);
    if (auto* exit = std::get_if<ParserExit>(&parsed)) {
        std::FILE* out = exit->status == 0 ? stdout : stderr;
        std::fputs(exit->text.c_str(), out);
        std::fflush(out);
        std::exit(exit->status);
    }
    const Commands& command = std::get<Commands>(parsed);
    if (std::holds_alternative<Ping>(command)) return print("PONG\n");
    if (std::holds_alternative<OpenApi>(command))
        return print(httpd::openapi_text(base::json::Style::Pretty, httpd::route_table()) + "\n");
    httpd::ServeArgs serve_args = std::get<Httpd>(command).args;
    // Read before the runtime is made, so a bad setting is reported without starting it.
    auto asset_cdn = vantle_publish_core::asset_cdn_from_environment();
    if (!asset_cdn) return std::unexpected(std::move(asset_cdn.error()));
    serve_args.asset_cdn = std::move(*asset_cdn);
    base::async::Runtime runtime;
    auto served = httpd::http_serve(runtime, std::move(serve_args), httpd::route_table());
    // What is left of the stop grace; a service that never served gets the whole grace.
    const auto grace_end = served ? *served : std::chrono::steady_clock::now() + httpd::kStopGrace;
    // Rounded up so that a remainder of 0.4 ms counts as 1 ms, not 0; a deadline already past
    // gives 0, not a negative wait.
    const auto left = std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(
                                                                 grace_end - std::chrono::steady_clock::now()));
    if (!runtime.stop(left)) {
        // Blocking work that does not end within the grace is not waited for.
        std::fflush(nullptr);
        // `_Exit` runs no destructors or exit handlers and need not flush streams, hence the flush
        // by hand before it.
        std::_Exit(served ? 0 : 1);
    }
    if (!served) return std::unexpected(served.error());
    return {};
}

int run_main(int argc, char** argv) {
    init_tracing();
    auto result = startup(argc, argv);
    if (result) return 0;
    std::string text = "quillo error: " + result.error().display_chain() + "\n";
    // Keeps earlier output ahead of the error text when both streams go to the same place.
    std::fflush(stdout);
    std::fputs(text.c_str(), stderr);
    return 1;
}

}  // namespace vnkn_serve::cli
