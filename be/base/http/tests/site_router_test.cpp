/*
 * Serves a router on a loopback port and sends it raw requests to see which handler answers. The
 * handlers reply with their own name and the captured path, so a response body tells both the
 * route chosen and what it captured. Each test builds a router, passes it to serve(), and only
 * then uses call(), which needs the running server. Most of them share the table from site(),
 * which mixes fixed, capture and nested routes with a fallback.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/http/server.hpp"
#include "base/http/site_router.hpp"
#include "support/raw_http.hpp"

namespace {

using base::http::Admission;
using base::http::Handler;
using base::http::Request;
using base::http::RequestHead;
using base::http::Responder;
using base::http::Response;
using base::http::SiteRouter;

// Answers "{name} {capture}" (the capture "-" when there is none).
class Named final : public Handler {
public:
    explicit Named(std::string name) : name_(std::move(name)) {}
    Admission admit(const RequestHead&) override { return Admission::read_body(0); }
    void handle(Request request, Responder responder) override {
        // Routes without a `file` capture, the fallback among them, give an empty result here,
        // which is printed as "-".
        auto file = request.path_param("file");
        responder.send(Response::text(200, name_ + " " + std::string(file ? *file : "-")));
    }

private:
    std::string name_;
};

// A middleware that refuses requests whose query is "block" and passes the others on.
class Blocking final : public Handler {
public:
    explicit Blocking(std::shared_ptr<Handler> inner) : inner_(std::move(inner)) {}
    Admission admit(const RequestHead& head) override {
        // The refusal is decided from the head alone, and the inner handler is not asked.
        if (head.query() == "block") return Admission::refuse(Response::text(403, "blocked"));
        return inner_->admit(head);
    }
    void handle(Request request, Responder responder) override {
        // The query is not checked again, since admit() has already made that decision.
        inner_->handle(std::move(request), std::move(responder));
    }

private:
    std::shared_ptr<Handler> inner_;
};

std::shared_ptr<Handler> named(std::string name) { return std::make_shared<Named>(std::move(name)); }

class SiteRouterTest : public ::testing::Test {
protected:
    void serve(SiteRouter router) {
        // Port 0 lets the system pick a free port, which call() later reads from local_address().
        auto bound = base::http::Server::bind({"127.0.0.1", 0, false}, std::make_shared<SiteRouter>(std::move(router)),
                                              {.event_loops = 1});
        // A failed assertion leaves only this function, not the test that called it.
        ASSERT_TRUE(bound) << bound.error().message();
        server_ = std::move(*bound);
        server_->start();
    }
    test_support::RawResponse call(std::string_view method, std::string_view target) {
        // Every call opens its own connection, so no state carries over from an earlier response.
        test_support::RawClient client(server_->local_address().port);
        client.send(test_support::request(method, target));
        // The reader must know about HEAD, because such a response can announce a length with no
        // body after it.
        auto r = client.read_response(method == "HEAD");
        EXPECT_TRUE(r) << method << " " << target;
        // On a failed read the test has already been marked as failed; an empty response lets the
        // caller go on without dereferencing nothing.
        return r ? *r : test_support::RawResponse{};
    }

    std::unique_ptr<base::http::Server> server_;
};

SiteRouter site() {
    SiteRouter pages;
    // Under the "/docs" prefix the capture holds only the rest: "/docs/guide/a.html" gives
    // "guide/a.html".
    pages.get("/{*file}", named("page"));
    SiteRouter router;
    // "/docs/" needs a route of its own, as a `{*file}` capture does not match an empty rest;
    // "/m/file/" falls to the fallback for that reason.
    router.get("/docs/", named("index")).nest("/docs", pages);
    router.get("/m", named("m")).get("/m/file/{*file}", named("meta")).get("/m/state", named("state"));
    router.get("/plain", base::http::answer_with([](const Request&) { return Response::text(200, "plain"); }));
    router.fallback(named("fallback"));
    return router;
}

TEST_F(SiteRouterTest, FixedRoutesWinAndCapturesAreDecoded) {
    serve(site());
    // In the escaped case, %E4%B8%AD becomes one three-byte UTF-8 character, %20 a space, and the
    // query stays out of the capture. The byte %FF is not valid UTF-8, so the router answers 400
    // itself instead of calling the page handler. "/docs" without its slash matches neither the
    // index route nor the nested ones.
    struct Case {
        const char* target;
        unsigned status;
        const char* body;
    } cases[] = {
        {"/docs/", 200, "index -"},
        {"/docs/guide/a.html", 200, "page guide/a.html"},
        {"/docs/%E4%B8%AD%20x?q=1", 200, "page \xE4\xB8\xAD x"},
        {"/docs", 200, "fallback -"},
        {"/other", 200, "fallback -"},
        {"/m", 200, "m -"},
        {"/plain", 200, "plain"},
        {"/m/state", 200, "state -"},
        {"/m/file/notes/a.md", 200, "meta notes/a.md"},
        {"/m/file/", 200, "fallback -"},
        {"/docs/%FF", 400, "Invalid URL: Invalid UTF-8 in `file`"},
    };
    for (const Case& c : cases) {
        auto r = call("GET", c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
    }
}

TEST_F(SiteRouterTest, HeadIsServedByGetAndOtherMethodsAreRefused) {
    serve(site());
    auto head = call("HEAD", "/m/state");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    // The second target has no route but the fallback, and a POST to it is still refused rather
    // than passed there.
    for (const char* target : {"/m/state", "/nowhere"}) {
        auto r = call("POST", target);
        EXPECT_EQ(r.status, 405) << target;
        EXPECT_EQ(r.headers["allow"], "GET,HEAD");
    }
}

TEST_F(SiteRouterTest, LayersWrapTheRoutesPresentNotTheFallback) {
    SiteRouter router = site();
    // The layer wraps the routes registered so far, so the order matters: "/late", added
    // afterwards, stays unwrapped and answers even with the query "block".
    router.route_layer([](std::shared_ptr<Handler> inner) { return std::make_shared<Blocking>(std::move(inner)); });
    router.get("/late", named("late"));
    serve(std::move(router));
    EXPECT_EQ(call("GET", "/m?block").status, 403);
    // Routes brought in by nest() are wrapped too.
    EXPECT_EQ(call("GET", "/docs/a.html?block").status, 403);
    EXPECT_EQ(call("GET", "/m/file/x?pass").body, "meta x");
    EXPECT_EQ(call("GET", "/other?block").body, "fallback -");
    EXPECT_EQ(call("GET", "/late?block").body, "late -");
}

TEST_F(SiteRouterTest, WithoutFallbackUnmatchedIsNotFound) {
    SiteRouter router;
    router.get("/", named("root"));
    serve(std::move(router));
    EXPECT_EQ(call("GET", "/").body, "root -");
    // The route "/" matches the root alone and is no prefix for other paths.
    EXPECT_EQ(call("GET", "/x").status, 404);
}

}  // namespace
