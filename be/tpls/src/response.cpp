/*
 * Turns business errors, validation errors and plain base errors into HTTP replies. A BizError
 * travels inside a base::Error as an attached record; ErrorContext::from looks for that record and
 * takes the response code from it, or uses 500 when there is none. HtmlError sends such a context
 * as text under its real status, while ServerError fills an AppResponse, which writes a JSON body.
 * Each context gets a fresh id that goes into both the log line and the context, so a reply can be
 * matched to its log entry.
 */
#include "tpls/response.hpp"

#include "base/hash/uuid.hpp"
#include "base/json/writer.hpp"
#include "base/log/log.hpp"
#include "base/text/debug_quote.hpp"

namespace tpls::response {
namespace {

std::string numbered(unsigned status) { return "E" + std::to_string(status); }

}  // namespace

// UnprocessableEntity answers with the text given by whoever raised it, so its 422 shows only in
// status(). The remaining failures are numbered from status(): NotFound becomes "E404".
std::string ResponseCode::text() const {
    switch (kind_) {
        case Kind::Ok: return "ok";
        case Kind::UnprocessableEntity: return code_text_;
        default: return numbered(status());
    }
}

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without a status. The return after it is reached only by a value outside the enumeration.
unsigned ResponseCode::status() const {
    switch (kind_) {
        case Kind::Ok: return 200;
        case Kind::BadRequest: return 400;
        case Kind::Unauthorized: return 401;
        case Kind::Forbidden: return 403;
        case Kind::NotFound: return 404;
        case Kind::NotAcceptable: return 406;
        case Kind::UnprocessableEntity: return 422;
        case Kind::InternalServerError: return 500;
        case Kind::Conflict: return 409;
    }
    return 500;
}

// The message of an Unauthorized error is left out here and in debug(); it stays readable only in
// the record itself.
std::string BizError::display() const { return kind == Kind::Unauthorized ? "Unauthorized" : message; }

std::string BizError::debug() const {
    auto one = [&](std::string_view variant) {
        return std::string(variant) + "(" + base::text::debug_quote(message) + ")";
    };
    switch (kind) {
        case Kind::NotFound: return one("NotFound");
        case Kind::BadRequest: return one("BadRequest");
        case Kind::Unauthorized: return "Unauthorized";
        case Kind::Forbidden: return one("Forbidden");
        case Kind::NotAcceptable: return one("NotAcceptable");
        case Kind::UnprocessableEntity:
            return "UnprocessableEntity(" + base::text::debug_quote(code_text) + ", " +
                   base::text::debug_quote(message) + ")";
        case Kind::Conflict: return one("Conflict");
    }
    // Reached only by a value outside the enumeration; code() falls back to Conflict too, so the
    // text and the status stay in agreement.
    return one("Conflict");
}

ResponseCode BizError::code() const {
    using K = ResponseCode::Kind;
    switch (kind) {
        case Kind::NotFound: return K::NotFound;
        case Kind::BadRequest: return K::BadRequest;
        case Kind::Unauthorized: return K::Unauthorized;
        case Kind::Forbidden: return K::Forbidden;
        case Kind::NotAcceptable: return K::NotAcceptable;
        // The one kind whose text must travel along, because ResponseCode::text() returns it in
        // place of a number.
        case Kind::UnprocessableEntity: return ResponseCode::unprocessable(code_text);
        case Kind::Conflict: return K::Conflict;
    }
    return K::Conflict;
}

// The error's message is the display() text, but the attached copy keeps the kind, code text and
// full message, which ErrorContext::from reads back later.
base::Error BizError::into_error() const { return base::Error(display()).with_record(*this); }

// Without causes the message comes back unchanged. Message "a" with causes "b" and "c" gives "a",
// two blank lines, "Caused by:", then "0: b" and "1: c" on indented lines of their own.
std::string format_error(const base::Error& error) {
    std::string out = error.message();
    const auto& causes = error.causes();
    if (causes.empty()) return out;
    out += "\n\n\nCaused by:";
    for (std::size_t i = 0; i < causes.size(); ++i) out += "\n    " + std::to_string(i) + ": " + causes[i];
    return out;
}

std::string new_error_id() { return base::hash::uuid_v4(); }

// One occurrence of the phrase anywhere discards the whole text, not just the line it stands on.
std::string ErrorContext::backtrace_clean(std::string_view backtrace) {
    if (backtrace.find("disabled backtrace") != std::string_view::npos) return {};
    return std::string(backtrace);
}

// The context's message includes the numbered causes, while the log line takes the error's own
// message. The code is moved in, so it must be read from the context afterwards.
ErrorContext ErrorContext::make(ResponseCode code, const base::Error& error) {
    ErrorContext ctx{format_error(error), backtrace_clean(""), new_error_id(), std::move(code)};
    base::log::error("tpls::response", "app error [{}]: \n{}", *ctx.error_log_id, error.message());
    return ctx;
}

ErrorContext ErrorContext::from(const base::Error& error) {
    const BizError* biz = error.find<BizError>();
    // Without a BizError record the failure is taken as internal and answered with E500.
    if (!biz) return make(ResponseCode::Kind::InternalServerError, error);
    if (biz->kind != BizError::Kind::UnprocessableEntity) return make(biz->code(), error);
    // An UnprocessableEntity reply shows just the business message, with no cause list. That is
    // why this path skips make() and logs both the business message and the outer error's message.
    ErrorContext ctx{biz->message, backtrace_clean(""), new_error_id(), biz->code()};
    base::log::error("tpls::response", "app error [{}]: \n{}\n{}", *ctx.error_log_id, ctx.message, error.message());
    return ctx;
}

// Callable only on an rvalue. It returns a new object moved out of this one, so assigning the
// result back to the same variable, as ServerError::into_response does, never moves an object onto
// itself.
AppResponse AppResponse::with_fields(FieldErrors map) && {
    fields = std::move(map);
    return std::move(*this);
}

// Optional parts that are not set are left out of the JSON instead of being written as null. The
// status is 200 unless one was set, so clients have to look at "code" or the header to recognise a
// failure.
base::http::Response AppResponse::into_response() const {
    std::string body;
    base::json::Writer w(body);
    w.begin_object();
    w.key("code").string(code);
    if (error_log_id) w.key("error_log_id").string(*error_log_id);
    if (fields) {
        w.key("fields").begin_object();
        for (const auto& [name, details] : *fields) {
            w.key(name).begin_array();
            for (const auto& d : details) {
                w.begin_object();
                w.key("code").string(d.code);
                if (d.message) w.key("message").string(*d.message);
                w.end_object();
            }
            w.end_array();
        }
        w.end_object();
    }
    if (message) w.key("message").string(*message);
    w.end_object();
    auto response = base::http::Response::text(status.value_or(200), std::move(body), "application/json");
    // Depends on the code alone, so a failure sent with status 200 carries the header as well.
    if (code != "ok") response.headers.set("x-api-failed", code);
    return response;
}

// Lists each field with its details for the log. A detail without a message shows None, one with a
// message shows Some around the quoted text. The form, JSON, path and query texts go in unquoted,
// a custom text quoted.
std::string ServerError::debug() const {
    switch (kind) {
        case Kind::ValidationError: {
            std::string out = "ValidationError({";
            bool first = true;
            for (const auto& [name, details] : fields) {
                if (!first) out += ", ";
                first = false;
                out += base::text::debug_quote(name) + ": [";
                for (std::size_t i = 0; i < details.size(); ++i) {
                    if (i) out += ", ";
                    out +=
                        "ErrorDetail { code: " + base::text::debug_quote(details[i].code) + ", message: " +
                        (details[i].message ? "Some(" + base::text::debug_quote(*details[i].message) + ")" : "None") +
                        " }";
                }
                out += "]";
            }
            return out + "})";
        }
        case Kind::FormError: return "FormError(" + text + ")";
        case Kind::JsonError: return "JsonError(" + text + ")";
        case Kind::PathError: return "PathError(" + text + ")";
        case Kind::QueryError: return "QueryError(" + text + ")";
        case Kind::CustomError: return "CustomError(" + base::text::debug_quote(text) + ")";
    }
    return "CustomError(" + base::text::debug_quote(text) + ")";
}

base::http::Response ServerError::into_response() const {
    // The parser's own text for form, JSON, path and query errors reaches only this log line; the
    // client gets a fixed sentence for those kinds.
    base::log::error("tpls::validate", "Validation Error: {}", debug());
    // No status is set, so the reply goes out as 200 with "E400" in the body.
    AppResponse reply{"E400", {}, {}, {}, {}};
    switch (kind) {
        case Kind::ValidationError:
            reply.message = "Submitted data is invalid, please check and resubmit";
            reply = std::move(reply).with_fields(fields);
            break;
        case Kind::FormError: reply.message = "Invalid form data"; break;
        case Kind::JsonError: reply.message = "Invalid json data"; break;
        case Kind::PathError: reply.message = "Invalid request path"; break;
        case Kind::QueryError: reply.message = "Invalid request query parameters"; break;
        // The custom text is sent to the client word for word.
        case Kind::CustomError: reply.message = text; break;
    }
    return reply.into_response();
}

base::http::Response HtmlError::into_response() const {
    // Called once per reply, because every call writes a log line and draws a new id.
    ErrorContext ctx = ErrorContext::from(error);
    std::string body = ctx.message + "\n\ncode: " + ctx.code.text() +
                       "\n\nerror_log_id: " + ctx.error_log_id.value_or("") + "\n\n" + ctx.backtrace;
    return base::http::Response::text(ctx.code.status(), std::move(body));
}

}  // namespace tpls::response
