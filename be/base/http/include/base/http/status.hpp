#pragma once
// Reason phrases of HTTP status codes.

#include <string>
#include <string_view>

namespace base::http {

// "Not Found" for 404; "<unknown status code>" for codes without a phrase here.
std::string_view reason_phrase(unsigned status);

// "404 Not Found".
std::string status_text(unsigned status);

}  // namespace base::http
