#pragma once
// The refusals of request bodies made before any handler runs.

#include <optional>
#include <string_view>

#include "base/http/message.hpp"

namespace vnkn_serve::httpd {

// 415 without a JSON content type, then 413 when the announced length is above `limit`.
std::optional<base::http::Response> refuse_json_head(const base::http::RequestHead& head, std::size_t limit);

// The answer to a body that could not be received.
base::http::Response body_refusal(base::http::BodyError error, std::string_view transport_text);

}  // namespace vnkn_serve::httpd
