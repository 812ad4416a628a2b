/*
 * Handles the listen addresses a workspace configures for its sites: one part refuses addresses
 * that are not loopback unless the environment allows them, the other collects the configured
 * ports in `SitePorts`. The environment is read by a function of its own and its result is passed
 * in as `any_address`, so the refusal depends on its arguments alone.
 */
#include "quillo_config/site_listen.hpp"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "base/http/server.hpp"
#include "base/text/white_space.hpp"

namespace vnkn_serve::quillo {

namespace {

// An absent, blank or unparsable address adds no port and reports nothing.
void record_port(const std::optional<std::string>& listen, httpd::SitePorts& sites) {
    if (!listen) return;
    if (auto address = base::http::SocketAddress::parse(base::text::trim(*listen))) sites.add(address->port);
}

}  // namespace

bool site_listen_any_address_from_environment() {
    const char* set = std::getenv(kSiteListenAnyAddressVariable);
    // Exactly `1` turns it on; `true`, `yes` or an empty value leave it off.
    return set && std::string_view(set) == "1";
}

std::optional<std::string> configured_listen_refusal(std::string_view setting, std::string_view address,
                                                     bool any_address) {
    if (any_address) return std::nullopt;
    auto parsed = base::http::SocketAddress::parse(address);
    if (!parsed || base::http::is_loopback_address(parsed->ip)) return std::nullopt;
    return fmt::format(
        "{} `{}` from the workspace configuration is not a loopback address (set {}=1 where the service starts "
        "to allow it)",
        setting, address, kSiteListenAnyAddressVariable);
}

void record_configured_site_ports(const QuilloConfig& config, httpd::SitePorts& sites) {
    record_port(config.preview.listen, sites);
    record_port(config.publish.listen, sites);
}

}  // namespace vnkn_serve::quillo
