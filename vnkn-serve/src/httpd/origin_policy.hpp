#pragma once
// Which web origins may call the API from a browser page.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vnkn_serve::httpd {

// The variable that lists further allowed origins, comma-separated.
inline constexpr const char* kAllowedOriginsVariable = "QUILLO_ALLOWED_ORIGINS";

class OriginPolicy {
public:
    // The loopback ports of the site servers this service runs now (the live preview, the dist
    // server). Called for every request that carries an Origin; must not block.
    using SitePorts = std::function<std::vector<std::uint16_t>()>;

    // `listed`: exact origins separated by commas; "null" admits `Origin: null`, "*" every origin.
    explicit OriginPolicy(std::string_view listed = {});
    // The policy of this process's environment.
    static OriginPolicy from_environment();

    // The same policy refusing the pages of the service's own site servers: a previewed note or
    // theme runs its scripts on such an origin and must not reach the files through the API.
    OriginPolicy refusing_site_servers(SitePorts site_ports) &&;

    // True when a request whose Origin header holds `origin` is served: its host is loopback
    // (localhost, a name under localhost, a loopback address; any scheme and port) or it is listed;
    // but never a loopback origin on the port of a running site server, whatever the list says.
    bool allows(std::string_view origin) const;

private:
    bool is_site_server(std::string_view origin) const;

    SitePorts site_ports_;
    std::vector<std::string> listed_;
    bool any_ = false;
};

}  // namespace vnkn_serve::httpd
