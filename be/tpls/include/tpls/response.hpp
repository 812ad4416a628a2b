#pragma once
// Replies of the preview site: the JSON reply with its "x-api-failed" header, refused requests,
// and the plain-text error page of a failed page with its status, code line and error id.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/http/message.hpp"

namespace tpls::response {

class ResponseCode {
public:
    enum class Kind {
        Ok,
        BadRequest,
        Unauthorized,
        Forbidden,
        NotFound,
        NotAcceptable,
        UnprocessableEntity,
        InternalServerError,
        Conflict
    };

    ResponseCode(Kind kind) : kind_(kind) {}
    static ResponseCode unprocessable(std::string code_text) {
        ResponseCode c(Kind::UnprocessableEntity);
        c.code_text_ = std::move(code_text);
        return c;
    }

    Kind kind() const { return kind_; }
    // "ok", "E400", ...; the carried code text for UnprocessableEntity.
    std::string text() const;
    // The status of the error page.
    unsigned status() const;

private:
    Kind kind_;
    std::string code_text_;
};

// An error raised to pick the reply's class; it travels as the record of a base::Error
// (`into_error`), so it is found beneath added context layers.
struct BizError {
    enum class Kind { NotFound, BadRequest, Unauthorized, Forbidden, NotAcceptable, UnprocessableEntity, Conflict };

    Kind kind;
    std::string message;    // empty for Unauthorized
    std::string code_text;  // UnprocessableEntity only

    // The message ("Unauthorized" for that variant).
    std::string display() const;
    // The variant and its fields: NotFound("x"), UnprocessableEntity("T", "x").
    std::string debug() const;
    ResponseCode code() const;
    base::Error into_error() const;
};

// The outer text, then (with causes) "\n\n\nCaused by:" and "    N: cause" lines.
std::string format_error(const base::Error& error);

// A new version-4 UUID, 36 lower-case characters.
std::string new_error_id();

struct ErrorContext {
    std::string message;
    std::string backtrace;  // stack traces are not captured: always empty
    std::optional<std::string> error_log_id;
    ResponseCode code = ResponseCode::Kind::InternalServerError;

    // Blank when the text holds "disabled backtrace", else unchanged.
    static std::string backtrace_clean(std::string_view backtrace);
    // Logs the error once with a new id.
    static ErrorContext make(ResponseCode code, const base::Error& error);
    // The code from a BizError record (InternalServerError without one).
    static ErrorContext from(const base::Error& error);
};

struct ErrorDetail {
    std::string code;
    std::optional<std::string> message;
};
using FieldErrors = std::map<std::string, std::vector<ErrorDetail>>;

struct AppResponse {
    std::string code;
    std::optional<std::string> message;
    std::optional<FieldErrors> fields;
    std::optional<std::string> error_log_id;
    std::optional<unsigned> status;

    AppResponse with_fields(FieldErrors map) &&;
    // JSON members in key order; "x-api-failed: {code}" unless the code is "ok".
    base::http::Response into_response() const;
};

struct ServerError {
    enum class Kind { ValidationError, FormError, JsonError, PathError, QueryError, CustomError };

    Kind kind;
    std::string text;    // the reader's complaint, or CustomError's message
    FieldErrors fields;  // ValidationError

    std::string debug() const;
    // Logged, then the E400 reply (status 200).
    base::http::Response into_response() const;
};

struct HtmlError {
    base::Error error;

    // "{message}\n\ncode: {code}\n\nerror_log_id: {id}\n\n{backtrace}" with the code's status.
    base::http::Response into_response() const;
};

}  // namespace tpls::response
