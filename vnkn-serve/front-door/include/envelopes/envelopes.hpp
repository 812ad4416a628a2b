#pragma once
// The JSON answers of the routes, written in one pass with no document tree: the success
// envelope {"ok":true,"data":…}, the empty success envelope {"ok":true}, the error envelopes
// {"ok":false,"error":…} (ErrFs, ErrWorkspace, AppResponseErr, AppResponseInitErr), and the
// records sent bare.
//
// A member is written by the record's `write_json(Writer&, const T&)` (found by lookup on its
// type) or, for a record without one, by its table (`form::write`); a text member (OkGitText) is written as a JSON string, a list member (OkPublishHistory)
// as an array of its records, a free JSON value (OkWorkspaceMeta) with its keys in byte order.
// Should the body not grow, the answer is the plain text "failed to write whole buffer" with
// status 500, or with the status of an error envelope.

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/http/message.hpp"
#include "base/json/form.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "envelopes/workspace_error.hpp"
#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::httpd {

// A JSON body with the content type "application/json".
base::http::Response json_response(unsigned status, std::string body);

// The plain-text answer when a body could not be written.
base::http::Response write_failed(unsigned status);

inline constexpr std::string_view write_failed_text = "failed to write whole buffer";

// Writes one member value: texts, lists and free values by their JSON kind, records by their
// own writer or else by their table.
template <class T>
void write_member(base::json::Writer& w, const T& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        w.string(value);
    } else if constexpr (std::is_same_v<T, base::json::Value>) {
        w.value(value);
    } else if constexpr (requires {
                             typename T::value_type;
                             value.begin();
                             value.end();
                         }) {
        w.begin_array();
        for (const auto& item : value) write_member(w, item);
        w.end_array();
    } else if constexpr (requires { write_json(w, value); }) {
        write_json(w, value);
    } else {
        base::json::form::write(w, value);
    }
}

// Runs `write` on a writer over a fresh body (room for 128 bytes to start with) and answers it
// with `status`; a body that cannot grow gives `write_failed`, with 500 unless `keep_status`.
template <class Write>
base::http::Response write_response(unsigned status, bool keep_status, Write&& write) {
    std::string body;
    try {
        body.reserve(128);
        base::json::Writer w(body);
        std::forward<Write>(write)(w);
    } catch (const std::bad_alloc&) {
        return write_failed(keep_status ? status : 500);
    } catch (const std::length_error&) {
        return write_failed(keep_status ? status : 500);
    }
    return json_response(status, std::move(body));
}

// `{"ok":<ok>,"<member>":` + the member + `}`.
template <class T>
base::http::Response envelope(unsigned status, bool ok, std::string_view member, const T& record) {
    return write_response(status, !ok, [&](base::json::Writer& w) {
        w.begin_object();
        w.key("ok").boolean(ok);
        w.key(member);
        write_member(w, record);
        w.end_object();
    });
}

// 200 with the success envelope.
template <class T>
base::http::Response ok_data(const T& data) {
    return envelope(200, true, "data", data);
}

// 200 with the success envelope around `data`, the JSON its record's writer wrote.
base::http::Response ok_written_data(std::string_view data);

// 200 with `answer`, a whole success envelope written beforehand, sent as it is without a copy.
base::http::Response ok_written_answer(std::shared_ptr<const std::string> answer);

// Logs an error answered with `status` whose causes the envelope does not send.
void log_error_causes(unsigned status, std::string_view code, std::string_view chain);

// 200 with {"ok":true}.
base::http::Response ok_empty();

// ErrFs: the error envelope around an FsError, 400 unless told otherwise.
base::http::Response err_fs(const fs::FsError& error, unsigned status = 400);

// The status of ErrFs on the raw-file and workspace-content routes: 404 for "not_found",
// else 400.
unsigned raw_error_status(const fs::FsError& error);

// ErrWorkspace: the error envelope of the workspace, editor-service, preview and publish
// routes, always 400.
base::http::Response err_workspace(const workspace::WorkspaceError& error);

// A record sent without an envelope (the log snapshots), 200 unless told otherwise.
template <class T>
base::http::Response bare(const T& record, unsigned status = 200) {
    return write_response(status, false, [&](base::json::Writer& w) { write_member(w, record); });
}

}  // namespace vnkn_serve::httpd
