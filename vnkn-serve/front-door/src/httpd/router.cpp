/*
 * Takes a request through two stages: `admit` decides from the head alone whether to refuse it or
 * read its body, and `handle` runs the chosen route afterwards. `admit` passes the route along as
 * the request's context, so `handle` does not search the table again. The answer comes from the
 * route's `at_once` step, from the handler on the calling thread, or from a unit of work on the
 * handler pool. Answers get cross-origin headers on the way out, while a request refused over its
 * Origin gets only `vary`.
 */
#include "httpd/router.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/proc/heap.hpp"
#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/url/encode.hpp"

#include "httpd/body_rules.hpp"
#include "httpd/pool_work.hpp"

namespace vnkn_serve::httpd {

using base::http::Admission;
using base::http::Request;
using base::http::RequestHead;
using base::http::Responder;
using base::http::Response;

namespace {

constexpr std::string_view kApiPrefix = "/api";
constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

// Matches `path` (relative to the prefix, starting with "/") against a route pattern.
bool match_pattern(std::string_view pattern, std::string_view path,
                   std::vector<std::pair<std::string_view, std::string_view>>& params) {
    // Callers reuse the vector across routes, and a failed match can leave captures behind, so it
    // starts empty. The captures are views into `pattern` and `path`, which must outlive them.
    params.clear();
    while (!pattern.empty()) {
        if (path.empty() || path.front() != '/' || pattern.front() != '/') return false;
        pattern.remove_prefix(1);
        path.remove_prefix(1);
        auto pattern_end = pattern.find('/');
        std::string_view want = pattern.substr(0, pattern_end);
        // A catch-all takes the whole remainder, slashes included: `/files/{*rest}` against
        // `/files/a/b` gives rest = `a/b`. It ends the match, so it has to be the last segment of
        // a pattern; an empty remainder does not match.
        if (want.starts_with("{*") && want.ends_with("}")) {
            if (path.empty()) return false;
            params.emplace_back(want.substr(2, want.size() - 3), path);
            return true;
        }
        auto path_end = path.find('/');
        std::string_view got = path.substr(0, path_end);
        if (want.starts_with("{") && want.ends_with("}")) {
            if (got.empty()) return false;
            params.emplace_back(want.substr(1, want.size() - 2), got);
        } else if (want != got) {
            return false;
        }
        pattern.remove_prefix(want.size());
        path.remove_prefix(got.size());
    }
    // Left-over path means no match: `/git` does not accept `/git/`, because a `/` remains.
    return path.empty();
}

std::string_view method_text(Method m) { return m == Method::Get ? "GET" : "POST"; }

// HEAD is served by the GET routes.
bool method_matches(Method m, std::string_view method) {
    if (m == Method::Get) return method == "GET" || method == "HEAD";
    return method == "POST";
}

Response with_cors(Response r, std::optional<std::string_view> origin) {
    add_cors_headers(r, origin);
    return r;
}

std::optional<std::string_view> origin_of(const RequestHead& head) { return head.headers.get("origin"); }

// Counts the fields because a lookup by name yields a single value and would hide a second Origin.
std::size_t origin_fields(const RequestHead& head) {
    return static_cast<std::size_t>(
        std::count_if(head.headers.entries().begin(), head.headers.entries().end(),
                      [](const auto& field) { return base::text::eq_ignore_ascii_case(field.first, "origin"); }));
}

// Leaves out the allow-origin header, so a browser keeps the answer from the calling page; `vary`
// stops caches from reusing it for another origin.
Response origin_refusal(std::string_view reason) {
    Response r = Response::text(403, std::string(reason));
    r.headers.add("vary", std::string(kVary));
    return r;
}

// The answer of one unit of work on the pool; dropped before the unit ran, it answers that the
// task was cancelled.
struct PendingAnswer {
    Responder responder;
    std::optional<std::string> origin;
    std::uint64_t task_id = next_task_id();
    // Set as the unit starts, so the destructor does not send a second answer.
    bool ran = false;

    // Copies the origin text, since the request it was read from is moved away before the answer
    // is sent.
    PendingAnswer(Responder r, std::optional<std::string_view> o) : responder(std::move(r)) {
        if (o) origin.emplace(*o);
    }
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    // Reached without `ran` when the pool drops the callback and the last shared reference goes;
    // the client still gets an answer.
    ~PendingAnswer() {
        if (!ran)
            responder.send(with_cors(join_error_answer({JoinError::Kind::Cancelled, task_id, std::nullopt}), origin));
    }
};

}  // namespace

void add_cors_headers(Response& response, std::optional<std::string_view> origin) {
    // A response that already names an allowed origin is left alone, which avoids a duplicate
    // header.
    if (response.headers.get("access-control-allow-origin")) return;
    response.headers.add("access-control-allow-origin", origin ? std::string(*origin) : "*");
    response.headers.add("vary", std::string(kVary));
}

// `admit` hands out pointers to elements of `routes_`, so the list must stay unchanged while
// requests are in flight.
Router::Router(AppState state, const std::vector<Route>& routes, base::http::SocketAddress bound,
               RunBlocking run_handlers, RunBlocking run_blocking, OriginPolicy origins)
    : state_(std::move(state)),
      routes_(routes),
      bound_(std::move(bound)),
      run_handlers_(std::move(run_handlers)),
      run_blocking_(std::move(run_blocking)),
      origins_(std::move(origins)) {}

// The first route that fits both path and method wins, so table order matters where patterns
// overlap. `path_known` without a route tells `admit` to answer 405 instead of 404. `/api` alone
// and `/apix` match nothing, since a `/` must follow the prefix.
Router::Match Router::match(std::string_view path, std::string_view method) const {
    Match m;
    if (!path.starts_with(kApiPrefix) || path.size() == kApiPrefix.size() || path[kApiPrefix.size()] != '/') return m;
    std::string_view rel = path.substr(kApiPrefix.size());
    std::vector<std::pair<std::string_view, std::string_view>> params;
    for (const Route& r : routes_) {
        if (!match_pattern(r.path, rel, params)) continue;
        m.path_known = true;
        if (method_matches(r.method, method)) {
            m.route = &r;
            m.params = std::move(params);
            return m;
        }
    }
    return m;
}

// The order of checks matters: Origin and Host are settled before preflight and routing, so a
// refused caller learns nothing about which paths exist.
Admission Router::admit(const RequestHead& head) {
    const auto origin = origin_of(head);
    if (origin_fields(head) > 1) return Admission::refuse(origin_refusal("Forbidden: more than one Origin header"));
    if (origin && !origins_.allows(*origin)) {
        return Admission::refuse(
            origin_refusal(fmt::format("Forbidden: the origin `{}` is not allowed to call this service", *origin)));
    }
    auto cors = [&](Response r) { return with_cors(std::move(r), origin); };
    if (auto host = head.headers.get("host"); host && !base::http::host_allowed(*host, bound_)) {
        return Admission::refuse(cors(base::http::host_refusal(*host)));
    }
    // A preflight is answered for whatever path it names. `refuse` here just means answering
    // without reading a body, even though the status is 200.
    if (head.method == "OPTIONS") {
        Response r = Response::empty(200);
        add_cors_headers(r, origin);
        r.headers.set("access-control-allow-methods", "*");
        r.headers.set("access-control-allow-headers", "*");
        return Admission::refuse(std::move(r));
    }
    Match m = match(head.path(), head.method);
    if (!m.route) {
        if (!m.path_known) return Admission::refuse(cors(Response::empty(404)));
        // The path exists with another method: name the methods it takes.
        std::string allow;
        for (const Route& r : routes_) {
            std::vector<std::pair<std::string_view, std::string_view>> params;
            // Cutting off the prefix cannot overrun: `path_known` is set only after `match` has
            // checked it. A path with a GET and then a POST route gives `GET,HEAD,POST`.
            if (!match_pattern(r.path, head.path().substr(kApiPrefix.size()), params)) continue;
            if (!allow.empty()) allow += ",";
            allow += r.method == Method::Get ? "GET,HEAD" : method_text(r.method);
        }
        Response r = Response::empty(405);
        r.headers.set("allow", allow);
        return Admission::refuse(cors(std::move(r)));
    }
    if (m.route->input == Input::PathParams) {
        for (const auto& [name, value] : m.params) {
            // Decoding serves only this check; the captured values stay percent-encoded. A segment
            // `%FF` decodes to a byte that is not UTF-8 and gets 400.
            if (!base::text::is_valid_utf8(base::url::percent_decode(value)))
                return Admission::refuse(
                    cors(Response::text(400, fmt::format("Invalid URL: Invalid UTF-8 in `{}`", name))));
        }
    }
    if (m.route->input == Input::JsonBody) {
        if (auto refusal = refuse_json_head(head, kBodyLimit)) return Admission::refuse(cors(std::move(*refusal)));
    }
    return Admission::read_body(kBodyLimit, m.route);
}

void Router::handle(Request request, Responder responder) {
    const auto origin = origin_of(request.head);
    if (request.body_error != base::http::BodyError::None) {
        responder.send(with_cors(body_refusal(request.body_error, request.body_error_text), origin));
        return;
    }
    // Read only after the body error check; the cast relies on the context being the `Route`
    // pointer that `admit` stored.
    const Route& route = *static_cast<const Route*>(request.context);  // set by `admit`
    // An empty result means the route could not answer at once, and the request goes on to the
    // normal handler. Path captures are not filled in for this call.
    if (route.at_once) {
        if (auto answer = route.at_once(Call{state_, request, {}, {}, run_blocking_})) {
            responder.send(with_cors(std::move(*answer), origin));
            return;
        }
    }
    if (route.exec == Exec::Io) {
        responder.send(with_cors(run_route(route, request, {}), origin));
        return;
    }
    // Must come before the request is moved, because `origin` refers to its headers. From here on
    // the answer belongs to `pending`.
    auto pending = std::make_shared<PendingAnswer>(std::move(responder), origin);
    auto owned = std::make_shared<Request>(std::move(request));
    // The callback keeps the request and the pending answer alive, but holds the router and the
    // route by pointer and reference, so both must outlive queued work.
    run_handlers_([this, owned, pending, &route] {
        pending->ran = true;
        auto watch_gone = [pending](std::function<void()> fn) { pending->responder.on_gone(std::move(fn)); };
        auto work = [&] { return run_route(route, *owned, watch_gone); };
        // A unit that fails comes back as an error value, which is turned into an answer instead
        // of leaving the client waiting.
        auto answered = run_unit(pending->task_id, work);
        pending->responder.send(
            with_cors(answered ? std::move(*answered) : join_error_answer(answered.error()), pending->origin));
        if (route.releases_heap) base::proc::release_freed_heap();
    });
}

// Matches the pattern again because only the route travels with the request, not the captures.
// They point into the request head, so the request must live until the handler returns.
Response Router::run_route(const Route& route, const Request& request, GoneWatch on_gone) const {
    Call call{state_, request, {}, std::move(on_gone), run_blocking_};
    if (route.input == Input::PathParams) {
        std::string_view rel = request.head.path().substr(kApiPrefix.size());
        match_pattern(route.path, rel, call.params);
    }
    return route.handler(call);
}

}  // namespace vnkn_serve::httpd
