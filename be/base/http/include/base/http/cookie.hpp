#pragma once
// Request cookies ("cookie" header fields) and the text of "set-cookie" field values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http/message.hpp"

namespace base::http {

struct Cookie {
    std::string name;
    std::string value;
};

// The cookies of every "cookie" field in order: each field split at ";", each piece read as
// name=value (blanks around both trimmed, the value percent-decoded, invalid UTF-8 replaced);
// pieces without "=" or with an empty name are skipped.
std::vector<Cookie> read_cookies(const Headers& headers);
// The value of the first cookie named `name`.
std::optional<std::string> cookie_value(const Headers& headers, std::string_view name);

// One "set-cookie" value: "name=value" and the attributes that are set, in this order.
struct SetCookie {
    std::string name;
    std::string value;
    std::optional<std::int64_t> max_age;
    std::optional<std::string> path;
    std::optional<std::string> domain;
    bool secure = false;
    bool http_only = false;
    std::optional<std::string> same_site;  // "Strict", "Lax" or "None"

    // "name=value; Max-Age=N; Path=/; Domain=d; Secure; HttpOnly; SameSite=Lax"
    std::string to_string() const;
};

}  // namespace base::http
