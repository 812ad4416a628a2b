/*
 * Reads the textual addresses the HTTP server meets and decides which of them mean the local
 * machine. Text is split into host and port first, then inet_pton judges whether the host is a
 * numeric address, so no name is looked up. The Host header and origin checks share that split,
 * working on a lower-cased copy, and refuse what does not parse. A socket address is read more
 * strictly: numeric IP and port are both required.
 */
#include <arpa/inet.h>

#include <cctype>
#include <cstring>

#include <fmt/format.h>

#include "base/http/server.hpp"
#include "base/text/case.hpp"

namespace base::http {

namespace {

// Takes one to five decimal digits and nothing else, so the value stays at or below 99999 and
// cannot overflow before the range test. "65536" fails there, while "0" and "00080" pass.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// inet_pton needs a terminated string, hence the copy of the view. `out` is written only on
// success, in network byte order.
bool is_ipv4(std::string_view text, in_addr* out = nullptr) {
    in_addr a{};
    std::string s(text);
    if (inet_pton(AF_INET, s.c_str(), &a) != 1) return false;
    if (out) *out = a;
    return true;
}

bool is_ipv6(std::string_view text, in6_addr* out = nullptr) {
    in6_addr a{};
    std::string s(text);
    if (inet_pton(AF_INET6, s.c_str(), &a) != 1) return false;
    if (out) *out = a;
    return true;
}

// The same address written differently ("::1" and "0:0::1") compares equal.
bool same_ip(std::string_view a, std::string_view b) {
    in_addr a4{}, b4{};
    if (is_ipv4(a, &a4) && is_ipv4(b, &b4)) return a4.s_addr == b4.s_addr;
    in6_addr a6{}, b6{};
    if (is_ipv6(a, &a6) && is_ipv6(b, &b6)) return std::memcmp(&a6, &b6, sizeof a6) == 0;
    return false;
}

// The host of "host[:port]", a bracketed IPv6 literal without its brackets; none when the brackets
// or the port are malformed.
struct HostPart {
    // A view into the text given to `host_part`, so that text must outlive it.
    std::string_view name;
    bool bracketed = false;
};

std::optional<HostPart> host_part(std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !parse_port(rest.substr(1)))) return std::nullopt;
        return HostPart{text.substr(1, close - 1), true};
    }
    // Splits at the first colon, so an IPv6 address without brackets is refused: "::1" leaves ":1"
    // as its port. An empty port, as in "localhost:", is refused too.
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        if (!parse_port(text.substr(colon + 1))) return std::nullopt;
        return HostPart{text.substr(0, colon)};
    }
    return HostPart{text};
}

}  // namespace

Result<SocketAddress> SocketAddress::parse(std::string_view text) {
    auto bad = [] { return err::fail("invalid socket address syntax"); };
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        // The size test comes before the index, so "[::1]" without a port fails instead of reading
        // past the end.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return bad();
        std::string_view ip = text.substr(1, close - 1);
        auto port = parse_port(text.substr(close + 2));
        if (!port || !is_ipv6(ip)) return bad();
        return SocketAddress{std::string(ip), *port, true};
    }
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return bad();
    std::string_view ip = text.substr(0, colon);
    auto port = parse_port(text.substr(colon + 1));
    if (!port || !is_ipv4(ip)) return bad();
    return SocketAddress{std::string(ip), *port, false};
}

std::string SocketAddress::to_string() const {
    return v6 ? fmt::format("[{}]:{}", ip, port) : fmt::format("{}:{}", ip, port);
}

bool host_allowed(std::string_view host_header, const SocketAddress& bound) {
    const std::string host = text::ascii_lowercase(host_header);
    const auto part = host_part(host);
    if (!part) return false;
    const std::string_view name = part->name;
    if (part->bracketed) return is_ipv6(name) && (same_ip(name, "::1") || (bound.v6 && same_ip(name, bound.ip)));
    if (name == "localhost" || name == "localhost.") return true;
    in_addr a{};
    if (is_ipv4(name, &a)) return (ntohl(a.s_addr) >> 24) == 127 || (!bound.v6 && same_ip(name, bound.ip));
    return false;
}

Response host_refusal(std::string_view host_header) {
    return Response::text(
        403, fmt::format("Forbidden: the Host header `{}` names neither a loopback host nor this server's address",
                         host_header));
}

bool origin_is_loopback(std::string_view origin) {
    auto sep = origin.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    for (char c : origin.substr(0, sep))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    const std::string host = text::ascii_lowercase(origin.substr(sep + 3));
    const auto part = host_part(host);
    if (!part) return false;
    const std::string_view name = part->name;
    if (part->bracketed) return is_ipv6(name) && same_ip(name, "::1");
    if (name == "localhost") return true;
    // ".localhost" alone is 10 characters, so a longer name has something before that dot. Empty
    // labels, as in "a..localhost", are refused below.
    if (name.ends_with(".localhost") && name.size() > 10) {
        for (char c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
        return name.find("..") == std::string_view::npos && name.front() != '.';
    }
    in_addr a{};
    return is_ipv4(name, &a) && (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace base::http
