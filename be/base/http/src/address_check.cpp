/*
 * Decides whether an outgoing connection may go to a given address. A target marked public passes
 * and another one needs an entry in the allow list, but an address and port that reach a refused
 * listener fail before either is considered. Both lists are parsed once, when the check is built,
 * and the returned function owns the results. Listener addresses are compared as 16 bytes with
 * IPv4 in its mapped form, so one address written in two ways still matches; allowed entries are
 * compared as lower-case text.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/http/client.hpp"
#include "base/http/server.hpp"
#include "base/text/case.hpp"

namespace base::http {

namespace {

bool is_public_v4(std::uint32_t a) {
    const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return !(in(0x00000000, 8)       // this network
             || in(0x0A000000, 8)    // private
             || in(0x64400000, 10)   // shared (carrier NAT)
             || in(0x7F000000, 8)    // loopback
             || in(0xA9FE0000, 16)   // link-local
             || in(0xAC100000, 12)   // private
             || in(0xC0000000, 24)   // protocol assignments
             || in(0xC0000200, 24)   // documentation
             || in(0xC0A80000, 16)   // private
             || in(0xC6120000, 15)   // benchmarking
             || in(0xC6336400, 24)   // documentation
             || in(0xCB007100, 24)   // documentation
             || in(0xE0000000, 4)    // multicast
             || in(0xF0000000, 4));  // reserved, broadcast
}

std::uint32_t v4_at(const std::uint8_t* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// `b` must point to 16 bytes in network order. Mapped, NAT64 and 6to4 forms are judged by the IPv4
// address they carry; the rest is public unless one of the ranges below matches.
bool is_public_v6(const std::uint8_t* b) {
    static constexpr std::array<std::uint8_t, 10> zeros{};
    if (std::memcmp(b, zeros.data(), 10) == 0) {
        // ::ffff:a.b.c.d maps IPv4; ::, ::1 and the old ::a.b.c.d are not public.
        if (b[10] == 0xff && b[11] == 0xff) return is_public_v4(v4_at(b + 12));
        return false;
    }
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b) return is_public_v4(v4_at(b + 12));  // NAT64
    if (b[0] == 0x20 && b[1] == 0x02) return is_public_v4(v4_at(b + 2));                                   // 6to4
    if ((b[0] & 0xfe) == 0xfc) return false;                                         // unique-local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;                         // link-local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;                         // old site-local
    if (b[0] == 0xff) return false;                                                  // multicast
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;  // documentation
    return true;
}

std::string_view unbracket(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// An address as 16 bytes, IPv4 mapped into IPv6; none for text that is no numeric address.
std::optional<std::array<std::uint8_t, 16>> address_bytes(std::string_view address) {
    const std::string text(unbracket(address));
    std::array<std::uint8_t, 16> out{};
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        out[10] = out[11] = 0xff;
        std::memcpy(out.data() + 12, &v4, 4);
        return out;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        std::memcpy(out.data(), v6.s6_addr, 16);
        return out;
    }
    return std::nullopt;
}

bool is_loopback(const std::array<std::uint8_t, 16>& a) {
    static constexpr std::array<std::uint8_t, 16> v6_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const bool mapped = std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
                        a[10] == 0xff && a[11] == 0xff;
    return a == v6_loopback || (mapped && a[12] == 127);
}

bool is_unspecified(const std::array<std::uint8_t, 16>& a) {
    const bool zero_v6 = std::all_of(a.begin(), a.end(), [](std::uint8_t b) { return b == 0; });
    const bool zero_v4 = a[10] == 0xff && a[11] == 0xff && a[12] == 0 && a[13] == 0 && a[14] == 0 && a[15] == 0;
    return zero_v6 || zero_v4;
}

// Whether one of the machine's interfaces holds the address.
bool is_interface_address(const std::array<std::uint8_t, 16>& a) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {0};
        if (i->ifa_addr->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        else if (i->ifa_addr->sa_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text);
        else
            continue;
        // Going through text gives an IPv4 interface the same mapped form as `a`. A match ends the
        // loop by its condition, not by a return, so the list is still freed.
        found = address_bytes(text) == a;
    }
    freeifaddrs(list);
    return found;
}

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address; the host lower-cased.
struct HostPort {
    std::string host;
    // Without a port, an allowed entry stands for 80 and 443, and a refused listener matches
    // nothing.
    std::optional<std::uint16_t> port;
};

std::optional<std::uint16_t> entry_port(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number from 1 to 65535; "80a" stops before the end and fails.
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

HostPort parse_host_port(std::string_view text) {
    HostPort out;
    std::string_view host = text, port;
    if (text.starts_with('[')) {
        auto close = text.find(']');
        if (close != std::string_view::npos) {
            host = text.substr(1, close - 1);
            if (text.substr(close + 1).starts_with(':')) port = text.substr(close + 2);
        }
    } else if (auto colon = text.find(':'); colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        // Exactly one colon separates a port, as in "example.com:8443"; with two or more, as in
        // "fe80::1", the whole text stays the host.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    out.host = text::ascii_lowercase(host);
    if (!port.empty()) {
        out.port = entry_port(port);
        // A port that is no number allows nothing.
        if (!out.port) out.host.clear();
    }
    return out;
}

bool allowed_port(const HostPort& entry, std::uint16_t port) {
    return entry.port ? *entry.port == port : port == 80 || port == 443;
}

// Whether a connection to `address`:`port` reaches the listening address `listener`.
bool reaches(const HostPort& listener, const std::array<std::uint8_t, 16>& address, std::uint16_t port) {
    if (!listener.port || *listener.port != port) return false;
    if (listener.host == "localhost") return is_loopback(address);
    auto own = address_bytes(listener.host);
    if (!own) return false;
    if (is_unspecified(*own)) return is_loopback(address) || is_unspecified(address) || is_interface_address(address);
    return *own == address;
}

}  // namespace

// Text that is no numeric address, a host name included, is not public.
bool is_public_address(std::string_view address) {
    const std::string text(unbracket(address));
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return is_public_v4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return is_public_v6(v6.s6_addr);
    return false;
}

bool is_loopback_address(std::string_view ip) {
    const auto bytes = address_bytes(ip);
    return bytes && is_loopback(*bytes);
}

AddressCheck public_addresses_only(std::vector<std::string> allowed, std::vector<std::string> refused) {
    std::vector<HostPort> entries, listeners;
    // Entries whose host came out empty are dropped here, so one with a bad port cannot match.
    for (const auto& entry : allowed)
        if (auto parsed = parse_host_port(entry); !parsed.host.empty()) entries.push_back(std::move(parsed));
    for (const auto& listener : refused) listeners.push_back(parse_host_port(listener));
    return [entries = std::move(entries),
            listeners = std::move(listeners)](const ConnectTarget& target) -> Result<void> {
        // The refused listeners come first, so neither a public address nor an allowed entry opens
        // a way to them.
        if (auto address = address_bytes(target.address)) {
            for (const auto& listener : listeners)
                if (reaches(listener, *address, target.port))
                    return err::fail("address not allowed: " + std::string(target.host) + ":" +
                                     std::to_string(target.port) + " (this service)");
        }
        if (target.is_public) return {};
        // `parse_host_port` lower-cases hosts and strips their brackets, so the target is put into
        // the same form before the text comparison.
        const std::string host = text::ascii_lowercase(unbracket(target.host));
        const std::string address = text::ascii_lowercase(target.address);
        for (const auto& entry : entries)
            if ((entry.host == host || entry.host == address) && allowed_port(entry, target.port)) return {};
        return err::fail("address not allowed: " + std::string(target.host));
    };
}

}  // namespace base::http
