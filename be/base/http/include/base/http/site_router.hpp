#pragma once
// The router of a read-only web site served by `Server`: GET routes on the raw request path, HEAD
// answered by the GET route (the server leaves the body out), every other method refused with 405
// and "allow: GET,HEAD", also on paths no route matches.
//
// A pattern is "/" or "/a/b", optionally ending in a segment "{*name}" that captures the rest of
// the path after its "/" (at least one byte). Fixed routes win over captures, and a longer fixed
// part over a shorter one. The capture reaches the handler percent-decoded in
// `Request::path_params`; a capture that does not decode to UTF-8 is answered 400 "Invalid URL:
// Invalid UTF-8 in `{name}`". A request no route matches goes to the fallback (404 without one).
// Middleware are handler wrappers: `route_layer` wraps the routes present then.
//
// The router is built once and then only read, from any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/server.hpp"

namespace base::http {

class SiteRouter final : public Handler {
public:
    using Layer = std::function<std::shared_ptr<Handler>(std::shared_ptr<Handler>)>;

    // Adds a GET route; a route of the same pattern added before is replaced.
    SiteRouter& get(std::string_view pattern, std::shared_ptr<Handler> handler);
    // Adds every route of `inner` with `prefix` ("/docs", no trailing "/") in front of its pattern;
    // the route "/" becomes the prefix itself. The fallback of `inner` is dropped.
    SiteRouter& nest(std::string_view prefix, const SiteRouter& inner);
    // Adds every route of `other`; its fallback replaces this one's when it has one.
    SiteRouter& merge(const SiteRouter& other);
    // Wraps the handler of every route added so far; the fallback stays as it is.
    SiteRouter& route_layer(const Layer& layer);
    SiteRouter& fallback(std::shared_ptr<Handler> handler);

    Admission admit(const RequestHead& head) override;
    void handle(Request request, Responder responder) override;

private:
    struct Route {
        std::string fixed;    // the pattern up to the capture (with its "/"), or the whole pattern
        std::string capture;  // the capture's name; empty for a fixed route
        std::shared_ptr<Handler> handler;
    };
    struct Match {
        const Route* route = nullptr;
        std::string_view rest;  // the captured text, still percent-encoded
    };

    void add(Route route);
    Match match(std::string_view path) const;

    std::vector<Route> routes_;
    std::shared_ptr<Handler> fallback_;
};

// A handler that answers each request at once with `answer`, on the I/O thread (so `answer` must
// not block); request bodies are not read.
std::shared_ptr<Handler> answer_with(std::function<Response(const Request&)> answer);

}  // namespace base::http
