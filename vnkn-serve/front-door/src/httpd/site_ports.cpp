/*
 * A set of ports kept as atomic 64-bit words: port 130 is bit 2 of word 2.
 */
#include "httpd/site_ports.hpp"

namespace vnkn_serve::httpd {

void SitePorts::add(std::uint16_t port) {
    if (port == 0) return;
    bits_[port / 64].fetch_or(std::uint64_t{1} << (port % 64), std::memory_order_release);
}

bool SitePorts::contains(std::uint16_t port) const {
    return (bits_[port / 64].load(std::memory_order_acquire) >> (port % 64)) & 1;
}

}  // namespace vnkn_serve::httpd
