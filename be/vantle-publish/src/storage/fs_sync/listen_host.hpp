#pragma once
// The host-and-port text of a preview address, as links to the preview name it.

#include <string>
#include <string_view>

namespace vantle_publish::storage::fs_sync {

// A socket address "ip:port" or "[ip6]:port": an unspecified address (0.0.0.0, ::) as
// "localhost:port", another IPv4 address as itself, another IPv6 address in brackets. Any other
// text (a host name with a port) unchanged.
std::string listen_host(std::string_view listen);

}  // namespace vantle_publish::storage::fs_sync
