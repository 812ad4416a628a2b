#pragma once
// Request and response values of the HTTP server, free of any networking library.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/os/unique_fd.hpp"

namespace base::http {

// Header fields in arrival order; names compare without regard to ASCII case.
class Headers {
public:
    using Entry = std::pair<std::string, std::string>;

    // The first value of `name`, if present.
    std::optional<std::string_view> get(std::string_view name) const;
    // Replaces every field of that name by one field.
    void set(std::string_view name, std::string value);
    void add(std::string_view name, std::string value);

    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// The `charset` parameter of a Content-Type value (quotes removed), or none.
std::optional<std::string> content_type_charset(std::string_view content_type);

struct RequestHead {
    std::string method;  // as sent: "GET", "POST", ...
    std::string target;  // the raw request target, still percent-encoded
    unsigned version = 11;
    Headers headers;
    std::optional<std::uint64_t> content_length;
    bool chunked = false;
    bool expect_continue = false;

    std::string_view path() const;   // the target up to "?"
    std::string_view query() const;  // after "?", empty without one
    bool has_body() const { return chunked || content_length.value_or(0) > 0; }
};

enum class BodyError { None, TooLarge, Other };

struct Request {
    RequestHead head;
    const void* context = nullptr;  // what the handler attached when it admitted the head
    std::string body;
    BodyError body_error = BodyError::None;
    std::string body_error_text;  // the transport's words for BodyError::Other
    // The captures of the route that a site router matched (name, percent-decoded value).
    std::vector<std::pair<std::string, std::string>> path_params;

    // The capture of that name, if the matched route has one.
    std::optional<std::string_view> path_param(std::string_view name) const;
};

// A response body produced piece by piece (server-sent events, long outputs).
class BodyStream {
public:
    using Deliver = std::function<void(std::optional<std::string>)>;

    virtual ~BodyStream() = default;
    // Asks for the next piece. The producer calls `deliver` exactly once, from any thread, with the
    // piece or with nullopt when the body is complete. The server asks again only after that.
    virtual void next(Deliver deliver) = 0;
    // The client went away or the server stops: no piece is wanted any more; a pending `deliver`
    // may still be called (it is then ignored).
    virtual void cancel() = 0;
};

// Settings of a streamed body.
struct StreamBody {
    std::shared_ptr<BodyStream> source;
    // When this long passes without a piece, `keep_alive_text` is sent; zero: never.
    std::chrono::milliseconds keep_alive_interval{0};
    std::string keep_alive_text;
};

struct Response {
    unsigned status = 200;
    Headers headers;
    std::string body;
    // The body in pieces instead of `body`, sent one after the other under a Content-Length of
    // their total: an answer written in parts on several threads goes out without being joined.
    std::vector<std::string> pieces;
    std::optional<StreamBody> stream;  // sent chunked instead of `body`
    // A regular file's bytes instead of `body`, read from this descriptor at their offsets in
    // pieces of 64 KiB, after a Content-Length of the file's size.
    std::shared_ptr<const os::UniqueFd> file;
    // A body kept by someone else as well (an answer cached whole), sent instead of `body` as it
    // is, never copied; it lives until the response has been written.
    std::shared_ptr<const std::string> shared_body;
    bool close = false;  // close the connection after this response

    static Response text(unsigned status, std::string body,
                         std::string_view content_type = "text/plain; charset=utf-8");
    static Response empty(unsigned status);
    // 200 with the server-sent events of `source`, uncached; a comment line (":") keeps an idle
    // stream open every `keep_alive`.
    static Response event_stream(std::shared_ptr<BodyStream> source, std::chrono::milliseconds keep_alive);
};

}  // namespace base::http
