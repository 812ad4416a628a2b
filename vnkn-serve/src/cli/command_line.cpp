/*
 * Turns the argument list into a command, or into the text and status the process is to end with.
 * `parse` settles help, version and the argument-free commands by the first argument, then walks
 * the options of `httpd`. Help asked for carries status 0, while mistakes go through `usage_error`
 * with status 2. Nothing is printed and the process is not ended here; that is left to the caller,
 * which picks the stream by the status.
 */
#include <cstdlib>

#include <fmt/format.h>

#include "cli/cli.hpp"
#include "vnkn_serve/build_meta.hpp"

namespace vnkn_serve::cli {

namespace {

std::string root_help(const std::string& program) {
    return fmt::format(
        "{}\n\n"
        "Usage: {} <COMMAND>\n\n"
        "Commands:\n"
        "  ping     Print PONG (CLI smoke)\n"
        "  openapi  Dump OpenAPI JSON to stdout (for gen-api / check-contract)\n"
        "  httpd    Start HTTP API\n"
        "  help     Print this message or the help of the given subcommand(s)\n\n"
        "Options:\n"
        "  -h, --help     Print help\n"
        "  -V, --version  Print version\n",
        kAbout, program);
}

// A name other than "httpd" or "ping" gets the text of `openapi`, so callers must check the name
// first, as `parse` does.
std::string sub_help(const std::string& program, std::string_view name) {
    if (name == "httpd")
        return fmt::format(
            "Start HTTP API\n\n"
            "Usage: {} httpd [OPTIONS]\n\n"
            "Options:\n"
            "      --port <PORT>  [env: VNKN_PORT=] [default: 17890]\n"
            "      --host <HOST>  [env: VNKN_HOST=] [default: 127.0.0.1]\n"
            "  -h, --help         Print help\n",
            program);
    std::string_view about =
        name == "ping" ? "Print PONG (CLI smoke)" : "Dump OpenAPI JSON to stdout (for gen-api / check-contract)";
    return fmt::format("{}\n\nUsage: {} {}\n\nOptions:\n  -h, --help  Print help\n", about, program, name);
}

// `usage` is what follows the program name in the usage line: "httpd [OPTIONS]" becomes "Usage:
// quillo httpd [OPTIONS]" when the program is "quillo".
ParserExit usage_error(const std::string& program, std::string_view usage, const std::string& message) {
    return {2, fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message,
                           fmt::format("{} {}", program, usage))};
}

// Reads an unsigned 16-bit decimal number the way the parser reports failures.
std::variant<std::uint16_t, std::string> parse_port(std::string_view text) {
    if (text.empty()) return std::string("cannot parse integer from empty string");
    std::uint64_t value = 0;
    // One leading plus is accepted and a minus is not: "+80" gives 80, while "+" alone and "-1"
    // are invalid digits.
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    if (digits.empty()) return std::string("invalid digit found in string");
    for (char c : digits) {
        if (c < '0' || c > '9') return std::string("invalid digit found in string");
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so `value` never passes 655359 and cannot overflow however long
        // the text is. "65536" fails at its last digit; "00080" passes as 80.
        if (value > 65535) return std::string("number too large to fit in target type");
    }
    return static_cast<std::uint16_t>(value);
}

bool is_help(std::string_view a) { return a == "-h" || a == "--help"; }

}  // namespace

std::variant<Commands, ParserExit> parse(const std::string& program, const std::vector<std::string>& args) {
    // The same text as for `--help`, but status 2: a missing command is a usage error, so it goes
    // to stderr.
    if (args.empty()) return ParserExit{2, root_help(program)};
    const std::string& first = args[0];
    if (is_help(first)) return ParserExit{0, root_help(program)};
    if (first == "-V" || first == "--version")
        return ParserExit{0, fmt::format("{} {}\n", program, build_meta::version_line())};
    if (first == "help") {
        if (args.size() == 1) return ParserExit{0, root_help(program)};
        const std::string& sub = args[1];
        if (sub == "ping" || sub == "openapi" || sub == "httpd") return ParserExit{0, sub_help(program, sub)};
        return usage_error(program, "<COMMAND>", fmt::format("unrecognized subcommand '{}'", sub));
    }
    // Options of `httpd` must follow the subcommand: "--port 80 httpd" is refused here at
    // "--port".
    if (first.starts_with('-'))
        return usage_error(program, "<COMMAND>", fmt::format("unexpected argument '{}' found", first));
    if (first == "ping" || first == "openapi") {
        if (args.size() > 1) {
            if (is_help(args[1])) return ParserExit{0, sub_help(program, first)};
            return usage_error(program, first, fmt::format("unexpected argument '{}' found", args[1]));
        }
        if (first == "ping") return Commands{Ping{}};
        return Commands{OpenApi{}};
    }
    if (first != "httpd") return usage_error(program, "<COMMAND>", fmt::format("unrecognized subcommand '{}'", first));

    std::optional<std::string> port_text, host;
    // Arguments are judged from left to right, so a help flag wins over mistakes after it, but a
    // mistake before it is reported first.
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (is_help(a)) return ParserExit{0, sub_help(program, "httpd")};
        // `slot` is where the value goes and `name` is how messages call the option, so the steps
        // below serve both options alike.
        std::optional<std::string>* slot = nullptr;
        std::string_view name;
        if (a == "--port" || a.starts_with("--port=")) {
            slot = &port_text;
            name = "--port <PORT>";
        } else if (a == "--host" || a.starts_with("--host=")) {
            slot = &host;
            name = "--host <HOST>";
        } else {
            return usage_error(program, "httpd [OPTIONS]", fmt::format("unexpected argument '{}' found", a));
        }
        // An empty value counts as given, since the optional is then set: "--host= --host x" is
        // refused as a repeat.
        if (slot->has_value())
            return usage_error(program, "httpd [OPTIONS]",
                               fmt::format("the argument '{}' cannot be used multiple times", name));
        // The value is what follows the first "=", else the whole next argument, which `++i`
        // consumes so that it is not read as an option. "--port=" yields an empty text, which
        // `parse_port` refuses later.
        if (auto eq = a.find('='); eq != std::string_view::npos) {
            *slot = std::string(a.substr(eq + 1));
        } else if (i + 1 < args.size()) {
            *slot = args[++i];
        } else {
            return usage_error(program, "httpd [OPTIONS]",
                               fmt::format("a value is required for '{}' but none was supplied", name));
        }
    }
    // The environment is consulted after the options, so the command line wins. A VNKN_PORT that
    // is set but empty still counts as a value and fails in `parse_port`.
    if (!port_text)
        if (const char* env = std::getenv("VNKN_PORT")) port_text = env;
    if (!host)
        if (const char* env = std::getenv("VNKN_HOST")) host = env;

    // A port or host named neither by option nor by environment leaves the default of `ServeArgs`
    // in place.
    Httpd cmd;
    if (port_text) {
        auto port = parse_port(*port_text);
        if (auto* why = std::get_if<std::string>(&port))
            return usage_error(program, "httpd [OPTIONS]",
                               fmt::format("invalid value '{}' for '--port <PORT>': {}", *port_text, *why));
        cmd.args.port = std::get<std::uint16_t>(port);
    }
    if (host) cmd.args.host = *host;
    return Commands{cmd};
}

}  // namespace vnkn_serve::cli
