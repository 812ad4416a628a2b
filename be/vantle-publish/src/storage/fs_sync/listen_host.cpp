/*
 * Turns a listen address into text usable in a link, with localhost in place of a wildcard
 * address, which names no particular host to connect to. The port and the address are parsed
 * separately, and if either fails the input comes back unchanged.
 */
#include "storage/fs_sync/listen_host.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include <fmt/format.h>

namespace vantle_publish::storage::fs_sync {
namespace {

// The whole text must be a number that fits 16 bits: `8080` passes, `70000` overflows and `80a`
// leaves a rest.
std::optional<std::uint16_t> port_of(std::string_view text) {
    std::uint16_t port = 0;
    if (text.empty() || text.size() > 5) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return port;
}

}  // namespace

std::string listen_host(std::string_view listen) {
    if (listen.starts_with('[')) {
        // In `[::1]:80` the match is at 4, so the address is the 3 characters from 1 and the port
        // starts at 6.
        const std::size_t close = listen.find("]:");
        if (close == std::string_view::npos) return std::string(listen);
        const std::string ip(listen.substr(1, close - 1));
        const auto port = port_of(listen.substr(close + 2));
        in6_addr addr{};
        if (!port || ::inet_pton(AF_INET6, ip.c_str(), &addr) != 1) return std::string(listen);
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, &addr, text, sizeof text);
        if (IN6_IS_ADDR_UNSPECIFIED(&addr)) return fmt::format("localhost:{}", *port);
        // Printing from the parsed bytes shortens the address: `[0:0:0:0:0:0:0:1]:80` becomes
        // `[::1]:80`.
        return fmt::format("[{}]:{}", text, *port);
    }
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string_view::npos) return std::string(listen);
    const std::string ip(listen.substr(0, colon));
    const auto port = port_of(listen.substr(colon + 1));
    in_addr addr{};
    if (!port || ::inet_pton(AF_INET, ip.c_str(), &addr) != 1) return std::string(listen);
    if (addr.s_addr == INADDR_ANY) return fmt::format("localhost:{}", *port);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr, text, sizeof text);
    return fmt::format("{}:{}", text, *port);
}

}  // namespace vantle_publish::storage::fs_sync
