#pragma once
// Which web origins may call the API from a browser page.

#include <string>
#include <string_view>
#include <vector>

namespace vnkn_serve::httpd {

// The variable that lists further allowed origins, comma-separated.
inline constexpr const char* kAllowedOriginsVariable = "QUILLO_ALLOWED_ORIGINS";

class OriginPolicy {
public:
    // `listed`: exact origins separated by commas; "null" admits `Origin: null`, "*" every origin.
    explicit OriginPolicy(std::string_view listed = {});
    // The policy of this process's environment.
    static OriginPolicy from_environment();

    // True when a request whose Origin header holds `origin` is served: its host is loopback
    // (localhost, a name under localhost, a loopback address; any scheme and port) or it is listed.
    bool allows(std::string_view origin) const;

private:
    std::vector<std::string> listed_;
    bool any_ = false;
};

}  // namespace vnkn_serve::httpd
