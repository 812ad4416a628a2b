/*
 * Builds the answers handlers send: success bodies that are fixed, written around given data or
 * shared ready-made, and errors wrapped under "error". The JSON built here goes out through
 * `json_response`, which sets the content type, or through the shared envelope writers.
 */
#include "envelopes/envelopes.hpp"

#include "base/log/log.hpp"
#include "envelopes/named_envelopes.hpp"

namespace vnkn_serve::httpd {

base::http::Response json_response(unsigned status, std::string body) {
    return base::http::Response::text(status, std::move(body), "application/json");
}

base::http::Response write_failed(unsigned status) {
    return base::http::Response::text(status, std::string(write_failed_text), "text/plain; charset=utf-8");
}

const base::json::form::Record<OkEmpty>& form_record(std::type_identity<OkEmpty>) {
    namespace form = base::json::form;
    static const form::Record<OkEmpty> record{"OkEmpty", {form::required<&OkEmpty::ok>("ok")}};
    return record;
}

void log_error_causes(unsigned status, std::string_view code, std::string_view chain) {
    base::log::warn("vnkn_serve::httpd", "answered {} {}: {}", status, code, chain);
}

base::http::Response ok_empty() { return json_response(200, R"({"ok":true})"); }

// `data` must already be one complete JSON value, as it is spliced in unquoted: `[1]` gives
// {"ok":true,"data":[1]}.
base::http::Response ok_written_data(std::string_view data) {
    return write_response(200, false, [&](base::json::Writer& w) {
        w.begin_object();
        w.key("ok").boolean(true);
        w.key("data").raw_json(data);
        w.end_object();
    });
}

base::http::Response ok_written_answer(std::shared_ptr<const std::string> answer) {
    base::http::Response r = json_response(200, {});
    // The response shares ownership of the text instead of copying it, so `answer` must hold the
    // whole body, envelope included.
    r.shared_body = std::move(answer);
    return r;
}

base::http::Response err_fs(const fs::FsError& error, unsigned status) {
    return envelope(status, false, "error", error);
}

// Only a missing file gives 404; these are the two error statuses documented for raw file answers.
unsigned raw_error_status(const fs::FsError& error) { return error.code == fs::fs_code::not_found ? 404 : 400; }

base::http::Response err_workspace(const workspace::WorkspaceError& error) {
    return envelope(400, false, "error", error);
}

}  // namespace vnkn_serve::httpd
