/*
 * Answers `ping` with PONG and status 0; other command lines get the usage text on stderr and
 * status 2.
 */
#include "vnkn_serve/cli.hpp"

#include <cstdio>
#include <string_view>

namespace vnkn_serve::cli {

int run(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "ping") {
        std::puts("PONG");
        return 0;
    }
    std::fputs("Usage: quillo <COMMAND>\n\nCommands:\n  ping\n  openapi\n  httpd\n", stderr);
    return 2;
}

}  // namespace vnkn_serve::cli
