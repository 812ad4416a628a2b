#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/http/client.hpp"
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

}  // namespace

bool is_public_address(std::string_view address) {
    const std::string text(unbracket(address));
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return is_public_v4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return is_public_v6(v6.s6_addr);
    return false;
}

AddressCheck public_addresses_only(std::vector<std::string> allowed_hosts) {
    for (auto& host : allowed_hosts) host = text::ascii_lowercase(unbracket(host));
    return [allowed = std::move(allowed_hosts)](const ConnectTarget& target) -> Result<void> {
        if (target.is_public) return {};
        const std::string host = text::ascii_lowercase(unbracket(target.host));
        const std::string address = text::ascii_lowercase(target.address);
        for (const auto& entry : allowed)
            if (entry == host || entry == address) return {};
        return err::fail("address not allowed: " + std::string(target.host));
    };
}

}  // namespace base::http
