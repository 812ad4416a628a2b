#pragma once
// Which web origins may call the API from a browser page.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "httpd/site_ports.hpp"

namespace vnkn_serve::httpd {

// The variable that lists further allowed origins, comma-separated.
inline constexpr const char* kAllowedOriginsVariable = "QUILLO_ALLOWED_ORIGINS";

// The loopback ports taken for a site server's whatever this process has seen: the preview probes
// for its port from 10025 and the dist server from 10055, so a tab of a site served before the
// service last started most likely has its origin here.
inline constexpr std::uint16_t kSitePortRangeFirst = 10025;
inline constexpr std::uint16_t kSitePortRangeLast = 10124;

class OriginPolicy {
public:
    // `listed`: exact origins separated by commas; "null" admits `Origin: null`, "*" every origin.
    explicit OriginPolicy(std::string_view listed = {});
    // The policy of this process's environment.
    static OriginPolicy from_environment();

    // The same policy refusing the pages of the service's site servers: a previewed note or theme
    // runs its scripts on such an origin and must not reach the files through the API.
    OriginPolicy refusing_site_servers(std::shared_ptr<const SitePorts> site_ports) &&;

    // True when a request whose Origin header holds `origin` is served: its host is loopback
    // (localhost, a name under localhost, a loopback address; any scheme and port) or it is listed;
    // but never, whatever the list says, an origin on a port of `site_ports` (any host), nor a
    // loopback origin on a port from kSitePortRangeFirst to kSitePortRangeLast.
    bool allows(std::string_view origin) const;

private:
    bool is_site_server(std::string_view origin) const;

    std::shared_ptr<const SitePorts> site_ports_;
    std::vector<std::string> listed_;
    bool any_ = false;
};

}  // namespace vnkn_serve::httpd
