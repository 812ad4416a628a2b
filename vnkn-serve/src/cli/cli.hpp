#pragma once
// Process entry: logging set-up, command line, subcommands.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/err/error.hpp"
#include "httpd/app_state.hpp"
#include "vnkn_serve/run_main.hpp"

namespace vnkn_serve::cli {

inline constexpr std::string_view kAbout = "Quillo serve (API only)";

// Installs the process-wide logging set-up: five channel layers, the support-log layer, standard
// output filtered by VNKN_LOG. Called once, first thing in `main`.
void init_tracing();

// The standard-output filter text: VNKN_LOG (or "info,vnkn_serve=debug" when unset) followed by the
// channel targets switched off.
std::string stdout_filter_text(const char* vnkn_log);

struct Ping {};
struct OpenApi {};
struct Httpd {
    httpd::ServeArgs args;
};
using Commands = std::variant<Ping, OpenApi, Httpd>;

// The parser's verdict when it does not yield a command: text for stdout (help, version, status 0)
// or stderr (usage errors, status 2).
struct ParserExit {
    int status;
    std::string text;
};

// Parses the arguments after the program name; `program` is the invoked file's name.
// Environment fallbacks VNKN_PORT and VNKN_HOST are read here.
std::variant<Commands, ParserExit> parse(const std::string& program, const std::vector<std::string>& args);

// Parses the process arguments and runs the chosen subcommand. Parser outcomes end the process.
base::Result<void> startup(int argc, char** argv);

}  // namespace vnkn_serve::cli
