/*
 * Decides whether a browser origin may call the API. The settings text is split once into exact
 * origins and a wildcard flag; `allows` then asks about site servers first, the list next and
 * loopback last.
 */
#include "httpd/origin_policy.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/http/server.hpp"
#include "base/text/white_space.hpp"
#include "base/url/url.hpp"

namespace vnkn_serve::httpd {

OriginPolicy::OriginPolicy(std::string_view listed) {
    while (!listed.empty()) {
        auto comma = listed.find(',');
        std::string_view item = base::text::trim(listed.substr(0, comma));
        // Without a further comma the rest is dropped whole, which ends the loop.
        listed.remove_prefix(comma == std::string_view::npos ? listed.size() : comma + 1);
        if (item.empty()) continue;
        if (item == "*")
            any_ = true;
        else
            listed_.emplace_back(item);
    }
}

OriginPolicy OriginPolicy::from_environment() {
    const char* listed = std::getenv(kAllowedOriginsVariable);
    return OriginPolicy(listed ? listed : "");
}

OriginPolicy OriginPolicy::refusing_site_servers(std::shared_ptr<const SitePorts> site_ports) && {
    site_ports_ = std::move(site_ports);
    return std::move(*this);
}

bool OriginPolicy::is_site_server(std::string_view origin) const {
    if (!site_ports_) return false;
    auto url = base::url::Url::parse(origin);
    const auto port = url ? url->port_or_default() : std::nullopt;
    if (!port) return false;
    if (site_ports_->contains(*port)) return true;
    return *port >= kSitePortRangeFirst && *port <= kSitePortRangeLast && base::http::origin_is_loopback(origin);
}

bool OriginPolicy::allows(std::string_view origin) const {
    // Must stay first, or "*" and listed entries would admit site server pages.
    if (is_site_server(origin)) return false;
    if (any_) return true;
    if (std::find(listed_.begin(), listed_.end(), origin) != listed_.end()) return true;
    return base::http::origin_is_loopback(origin);
}

}  // namespace vnkn_serve::httpd
