#pragma once
// The listen addresses a workspace's configuration gives its site servers (`preview.listen`,
// `publish.listen`). The configuration travels with a clone, so what it asks for is limited: an
// address other devices can reach only when the service itself was started allowing it, and every
// port it names is refused as an origin by the API, whether or not a server runs there.

#include <optional>
#include <string>
#include <string_view>

#include "httpd/site_ports.hpp"
#include "quillo_config/config.hpp"

namespace vnkn_serve::quillo {

// Set to "1" in the service's environment: a workspace's configuration may put its preview and
// dist servers on any address. Unset (the default) or any other value: loopback addresses only.
inline constexpr const char* kSiteListenAnyAddressVariable = "QUILLO_SITE_LISTEN_ANY_ADDRESS";

// Whether kSiteListenAnyAddressVariable is "1" now; read once as the service starts.
bool site_listen_any_address_from_environment();

// Nothing when the configured `address` (trimmed, not blank) may be used: a loopback address
// (127.0.0.0/8, ::1), any address when `any_address`, or a text that is no IP address and port at
// all (such as localhost:8080), which no server binds. Else the error text "{setting} `{address}`
// from the workspace configuration is not a loopback address (set QUILLO_SITE_LISTEN_ANY_ADDRESS=1
// where the service starts to allow it)".
std::optional<std::string> configured_listen_refusal(std::string_view setting, std::string_view address,
                                                     bool any_address);

// Records in `sites` the ports of the configuration's `preview.listen` and `publish.listen`, those
// that are IP addresses and ports.
void record_configured_site_ports(const QuilloConfig& config, httpd::SitePorts& sites);

}  // namespace vnkn_serve::quillo
