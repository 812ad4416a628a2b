/*
 * Parses the comma-separated list of allowed origins and answers whether a given origin is
 * admitted by it.
 */
#include "httpd/origin_policy.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/http/server.hpp"
#include "base/text/white_space.hpp"

namespace vnkn_serve::httpd {

OriginPolicy::OriginPolicy(std::string_view listed) {
    while (!listed.empty()) {
        auto comma = listed.find(',');
        std::string_view item = base::text::trim(listed.substr(0, comma));
        listed.remove_prefix(comma == std::string_view::npos ? listed.size() : comma + 1);
        // With "null, ,*" the first item is stored as an exact origin, the blank one is skipped
        // here and the last sets any_.
        if (item.empty()) continue;
        if (item == "*")
            any_ = true;
        else
            listed_.emplace_back(item);
    }
}

OriginPolicy OriginPolicy::from_environment() {
    const char* listed = std::getenv(kAllowedOriginsVariable);
    // An unset variable yields a null pointer, from which a string_view must not be built.
    return OriginPolicy(listed ? listed : "");
}

bool OriginPolicy::allows(std::string_view origin) const {
    if (any_) return true;
    if (std::find(listed_.begin(), listed_.end(), origin) != listed_.end()) return true;
    return base::http::origin_is_loopback(origin);
}

}  // namespace vnkn_serve::httpd
