#pragma once
// The error member of the error envelopes: {"code","message"}, keys in that order. One writer
// for every error record of that shape (FsError, WorkspaceError, WorkdirInitErr).

#include <concepts>
#include <string_view>

#include "base/json/writer.hpp"

namespace vnkn_serve::httpd {

template <class E>
    requires requires(const E& e) {
        { e.code } -> std::convertible_to<std::string_view>;
        { e.message } -> std::convertible_to<std::string_view>;
    }
void write_error_entry(base::json::Writer& w, const E& e) {
    w.begin_object();
    w.key("code").string(e.code);
    w.key("message").string(e.message);
    w.end_object();
}

}  // namespace vnkn_serve::httpd
