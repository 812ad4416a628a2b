#pragma once
// The JSON answers of the routes: {"ok":true,"data":…}, {"ok":true} and {"ok":false,"error":…},
// compact, `ok` first, written in one pass; and the reading of a route's request form.

#include <string>
#include <utility>

#include "base/http/message.hpp"
#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "quillo_utils/fs_error.hpp"
#include "vnkn_serve/httpd/route_table.hpp"

namespace vnkn_serve::httpd {

// A JSON body with the content type "application/json".
base::http::Response json_response(unsigned status, std::string body);

// `{"ok":<ok>,"<member>":` + the record by its `write_json` (found by lookup on its type) + `}`.
template <class T>
base::http::Response envelope(unsigned status, bool ok, std::string_view member, const T& record) {
    std::string body;
    body.reserve(128);
    base::json::Writer w(body);
    w.begin_object();
    w.key("ok").boolean(ok);
    w.key(member);
    write_json(w, record);
    w.end_object();
    return json_response(status, std::move(body));
}

// 200 with the success envelope.
template <class T>
base::http::Response ok_data(const T& data) {
    return envelope(200, true, "data", data);
}

// 200 with {"ok":true}.
base::http::Response ok_empty();

// ErrFs: the error envelope around an FsError, 400 unless told otherwise.
base::http::Response err_fs(const fs::FsError& error, unsigned status = 400);

// Reads the request body into the form F and runs `fn` with it; a body that does not fit is
// refused with its plain-text rejection and `fn` does not run.
template <class F, class Fn>
base::http::Response with_form(const Call& call, Fn&& fn) {
    auto form = base::json::form::read_body<F>(call.request.body);
    if (!form) {
        return base::http::Response::text(form.error().status, std::move(form.error().body),
                                          base::json::form::rejection_content_type);
    }
    return std::forward<Fn>(fn)(std::move(*form));
}

}  // namespace vnkn_serve::httpd
