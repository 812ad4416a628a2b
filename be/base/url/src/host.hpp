#pragma once
// Host parsing of the URL standard: domains, IPv4, IPv6 and opaque hosts.

#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/url/url.hpp"

namespace base::url::detail {

struct Host {
    HostKind kind = HostKind::None;
    std::string text;  // serialised
};

// `special` selects domain parsing; otherwise the text is an opaque host.
Result<Host> parse_host(std::string_view input, bool special);

}  // namespace base::url::detail
