/*
 * Fetches http URLs with GET over one connection that stays open between calls, so requests can be
 * sent before their answers are wanted. `send_ahead` writes a request and queues its URL; `get`
 * then reads that answer, takes one already set aside, or writes the request itself. HTTP/1.1
 * answers come in request order, so the front of the queue names the next answer on the wire, and
 * `read_ahead` drains the queue when another URL is wanted first. A failed read or write drops the
 * connection with its queue, but answers set aside survive. Calls on one object must not overlap,
 * as they share the stream and buffer.
 */
#include "base/http/kept_connection.hpp"

#include "base/url/redact.hpp"
#include "base/url/url.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <fmt/format.h>

#include <deque>
#include <optional>

namespace base::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

// Errors come back as the first element of the result, so the code can tell a timeout from a
// closed connection without catching exceptions.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::uint32_t kHeadLimit = 1024 * 1024;

// Where a URL's request goes: the host to connect to and the request's target and Host field.
struct Destination {
    std::string host;  // without brackets
    std::string port;
    std::string authority;  // the Host field: the host as the URL writes it, and a port that is not 80
    std::string target;     // path and query
};

Result<Destination> destination(const std::string& text) {
    auto url = url::Url::parse(text);
    if (!url) return std::unexpected(std::move(url.error()));
    if (url->scheme() != "http") return err::fail(fmt::format("not an http URL: {}", text));
    const std::optional<std::string_view> host = url->host();
    if (!host || host->empty()) return err::fail(fmt::format("no host in {}", text));
    Destination d;
    d.authority = std::string(*host);
    d.host = d.authority;
    if (d.host.starts_with('[') && d.host.ends_with(']')) d.host = d.host.substr(1, d.host.size() - 2);
    d.port = std::to_string(url->port_or_default().value_or(80));
    if (url->port() && *url->port() != 80) d.authority += ":" + d.port;
    d.target = url->path();
    if (auto query = url->query()) {
        d.target += '?';
        d.target += *query;
    }
    return d;
}

ClientResponse response_of(beast::http::response<beast::http::string_body>&& message, std::string url) {
    ClientResponse response;
    response.status = message.result_int();
    for (const auto& field : message) response.headers.add(field.name_string(), std::string(field.value()));
    response.body = std::move(message.body());
    response.body_size = response.body.size();
    response.url = std::move(url);
    return response;
}

}  // namespace

// What belongs to one TCP connection and is dropped with it. `buffer` has to last as long as the
// stream, because a read may already take in the first bytes of the next answer.
struct KeptConnection::Open {
    explicit Open(asio::any_io_executor executor) : stream(std::move(executor)) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::string host;
    std::string port;
    std::deque<std::string> ahead;  // URLs sent ahead whose answers are still to be read, in order
};

// Answers read off the connection before they were asked for, in the order of their requests.
struct KeptConnection::Early {
    // Kept outside `Open` so that the answers outlive the connection. The same URL may be here
    // more than once; `get` takes the oldest.
    std::deque<std::pair<std::string, ClientResponse>> answers;
};

KeptConnection::KeptConnection() : early_(std::make_unique<Early>()) {}
KeptConnection::~KeptConnection() = default;

namespace {

beast::http::request<beast::http::empty_body> get_request(const Destination& to) {
    beast::http::request<beast::http::empty_body> request{beast::http::verb::get, to.target, 11};
    request.set(beast::http::field::host, to.authority);
    request.set(beast::http::field::accept, "*/*");
    return request;
}

}  // namespace

// Returns false, with nothing queued, when no connection is open, the queue already holds `kAhead`
// URLs, the URL is bad or leads to another host or port, or the write fails. It does not connect
// by itself, so an earlier `get` must have left a connection open. After false, a `get` for the
// URL sends the request itself.
asio::awaitable<bool> KeptConnection::send_ahead(std::string url, std::chrono::milliseconds timeout) {
    if (!open_ || open_->ahead.size() >= kAhead) co_return false;
    auto to = destination(url);
    if (!to || open_->host != to->host || open_->port != to->port) co_return false;
    auto request = get_request(*to);
    open_->stream.expires_after(timeout);
    auto [write_error, written] = co_await beast::http::async_write(open_->stream, request, kTuple);
    if (write_error) {
        open_.reset();  // what was sent ahead is asked again on a new connection
        co_return false;
    }
    // Left set, the deadline would go on counting against the idle stream.
    open_->stream.expires_never();
    // Queued after the write has succeeded, so the queue names just the requests that went out
    // whole.
    open_->ahead.push_back(std::move(url));
    co_return true;
}

// Moves queued answers into `early_` until the queue is empty or the connection ends, all under
// one deadline. It reports no error: after a failure the caller finds `open_` null and the answers
// read so far in `early_`.
asio::awaitable<void> KeptConnection::read_ahead(std::chrono::steady_clock::time_point deadline) {
    while (open_ && !open_->ahead.empty()) {
        beast::http::response_parser<beast::http::string_body> parser;
        parser.header_limit(kHeadLimit);
        parser.body_limit(boost::none);
        open_->stream.expires_at(deadline);
        auto [read_error, read] = co_await beast::http::async_read(open_->stream, open_->buffer, parser, kTuple);
        if (read_error) {
            open_.reset();  // the answers not read are asked again on a new connection
            co_return;
        }
        // Asked before `release` moves the message out of the parser.
        const bool keep = parser.keep_alive();
        std::string url = std::move(open_->ahead.front());
        open_->ahead.pop_front();
        early_->answers.emplace_back(url, response_of(parser.release(), url));
        if (keep)
            open_->stream.expires_never();
        else
            open_.reset();
    }
}

// The order of the steps matters. Queued answers for other URLs are read first, then the answers
// set aside are searched, and after that a connection to another host is dropped, so answers
// already on their way are not lost with it. `timeout` becomes one deadline that the reads, the
// connect and both attempts share.
asio::awaitable<Result<ClientResponse>> KeptConnection::get(std::string url, std::chrono::milliseconds timeout) {
    const std::string what = "GET " + base::url::redacted(url);
    // A half-done exchange leaves the stream out of step with its queue, so both this and
    // `timed_out` drop the connection before reporting.
    auto failed = [&](std::string cause) -> Result<ClientResponse> {
        open_.reset();
        return std::unexpected(Error(std::move(cause)).context("http request failed: " + what));
    };
    auto timed_out = [&]() -> Result<ClientResponse> {
        open_.reset();
        return std::unexpected(
            Error(fmt::format("no answer within {} ms", timeout.count())).context("http request timed out: " + what));
    };
    auto to = destination(url);
    if (!to) co_return failed(to.error().display_chain());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // An answer sent ahead for another URL comes first on the connection: it is read now and kept.
    if (open_ && !open_->ahead.empty() && open_->ahead.front() != url) co_await read_ahead(deadline);
    // This also finds a URL that was queued behind others, since `read_ahead` has just drained it
    // to here. Erasing the entry hands each answer out once.
    for (auto kept = early_->answers.begin(); kept != early_->answers.end(); ++kept) {
        if (kept->first != url) continue;
        ClientResponse answer = std::move(kept->second);
        early_->answers.erase(kept);
        co_return answer;
    }
    if (open_ && (open_->host != to->host || open_->port != to->port)) open_.reset();

    auto request = get_request(*to);
    // A kept connection the server has closed meanwhile fails before any byte of an answer: the
    // request goes once more, on a new connection.
    for (int attempt = 0;; ++attempt) {
        // A retry needs a connection left by an earlier call and attempt 0, so there are at most
        // two attempts, and a failure on a fresh connection is final.
        const bool kept = open_ != nullptr;
        if (!open_) {
            auto executor = co_await asio::this_coro::executor;
            tcp::resolver resolver(executor);
            auto [resolved, found] =
                co_await resolver.async_resolve(to->host, to->port, tcp::resolver::numeric_service, kTuple);
            if (resolved) co_return failed(resolved.message());
            open_ = std::make_unique<Open>(executor);
            open_->host = to->host;
            open_->port = to->port;
            open_->stream.expires_at(deadline);
            auto [connect_error, endpoint] = co_await open_->stream.async_connect(found, kTuple);
            if (connect_error == beast::error::timeout) co_return timed_out();
            if (connect_error)
                co_return failed(fmt::format("connect to {}:{}: {}", to->host, to->port, connect_error.message()));
            open_->stream.socket().set_option(tcp::no_delay(true));
        }
        open_->stream.expires_at(deadline);
        // Sent ahead: only its answer is still to come.
        const bool sent = attempt == 0 && !open_->ahead.empty() && open_->ahead.front() == url;
        // After the drain above, a queue that is not empty has this URL at its front. Entries
        // behind it stay queued for later calls.
        if (sent) {
            open_->ahead.pop_front();
        } else {
            auto [write_error, written] = co_await beast::http::async_write(open_->stream, request, kTuple);
            if (write_error == beast::error::timeout) co_return timed_out();
            if (write_error) {
                if (kept && attempt == 0) {
                    open_.reset();
                    continue;
                }
                co_return failed(write_error.message());
            }
        }
        beast::http::response_parser<beast::http::string_body> parser;
        parser.header_limit(kHeadLimit);
        parser.body_limit(boost::none);
        auto [read_error, read] = co_await beast::http::async_read(open_->stream, open_->buffer, parser, kTuple);
        if (read_error == beast::error::timeout) co_return timed_out();
        if (read_error) {
            // Once a part of the answer has come, the request is not repeated; the error goes to
            // the caller.
            const bool nothing_came =
                read == 0 && (read_error == beast::http::error::end_of_stream ||
                              read_error == asio::error::connection_reset || read_error == asio::error::eof);
            if (kept && attempt == 0 && nothing_came) {
                open_.reset();
                continue;
            }
            co_return failed(read_error.message());
        }
        const bool keep = parser.keep_alive();
        Result<ClientResponse> answer = response_of(parser.release(), std::move(url));
        if (keep) {
            open_->stream.expires_never();
        } else {
            open_.reset();  // what was sent ahead is asked again on a new connection
        }
        co_return answer;
    }
}

}  // namespace base::http
