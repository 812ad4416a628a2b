#pragma once
// The methods a read-only site serves, and the answer to the others.

#include <string_view>

#include "base/http/message.hpp"

namespace base::http {

inline bool served_method(std::string_view method) { return method == "GET" || method == "HEAD"; }

inline Response method_refusal() {
    Response r = Response::empty(405);
    r.headers.set("allow", "GET,HEAD");
    return r;
}

}  // namespace base::http
