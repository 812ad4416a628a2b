#include "base/url/redact.hpp"

#include <algorithm>

namespace base::url {

std::string redacted(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    std::size_t authority_end = url.find_first_of("/?#", authority);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    // scp-like addresses: the user part ends at the "@" before the ":".
    if (scheme_end == std::string_view::npos) {
        const std::size_t colon = url.find(':');
        if (colon == std::string_view::npos) return std::string(url);
        authority_end = std::min(authority_end, colon);
    }
    const std::size_t at = url.substr(authority, authority_end - authority).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, authority));
    out += "***";
    out += url.substr(authority + at);
    return out;
}

}  // namespace base::url
