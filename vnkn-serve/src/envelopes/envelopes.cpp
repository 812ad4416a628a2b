/*
 * Builds JSON responses: json_response labels a ready-made body, ok_empty sends a fixed success
 * body, and err_fs puts a file error under the "error" key.
 */
#include "vnkn_serve/httpd/envelopes.hpp"

#include "vnkn_serve/fs/json.hpp"

namespace vnkn_serve::httpd {

base::http::Response json_response(unsigned status, std::string body) {
    return base::http::Response::text(status, std::move(body), "application/json");
}

base::http::Response ok_empty() { return json_response(200, R"({"ok":true})"); }

base::http::Response err_fs(const fs::FsError& error, unsigned status) {
    return envelope(status, false, "error", error);
}

}  // namespace vnkn_serve::httpd
