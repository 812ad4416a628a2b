/*
 * Sends real HTTP requests to a local server whose handler is wrapped in the language middleware,
 * and checks which language reaches the handler and which cookies come back. The inner handler
 * replies with its context as JSON, so the body shows what the middleware passed on. The fixture
 * starts a server for each test and stops it afterwards. Refused queries are told apart by the
 * body, the headers and the absence of the handler's own cookie.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/http/client.hpp"
#include "base/http/server.hpp"
#include "tpls/i18n.hpp"

namespace {

namespace http = base::http;

// Echoes the language context it received; keeps a Set-Cookie field of its own.
class Echo final : public tpls::i18n::LangHandler {
public:
    http::Admission admit(const http::RequestHead&) override { return http::Admission::read_body(1024); }
    void handle(http::Request, ::vexa::Context lang_context, tpls::i18n::LangReply reply) override {
        auto response = http::Response::text(200, lang_context.to_json().dump());
        // A cookie of the handler's own, so the tests can see that the middleware adds its field
        // after it and does not replace it.
        response.headers.add("set-cookie", "theme=dark");
        reply.send(std::move(response));
    }
};

class LangServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port; get reads the real one from local_address.
        auto bound = http::Server::bind({"127.0.0.1", 0, false}, tpls::i18n::lang_middleware(std::make_shared<Echo>()));
        ASSERT_TRUE(bound.has_value()) << bound.error().display_chain();
        server_ = std::move(*bound);
        server_->start();
    }
    void TearDown() override {
        // server_ is null when binding failed, because the ASSERT leaves SetUp early and TearDown
        // still runs.
        if (server_) server_->stop(std::chrono::milliseconds(0), [] {});
    }

    http::ClientResponse get(const std::string& target, const std::string& cookie) {
        http::Headers headers;
        if (!cookie.empty()) headers.add("cookie", cookie);
        auto r = http::get("http://" + server_->local_address().to_string() + target, headers);
        EXPECT_TRUE(r.has_value()) << r.error().display_chain();
        // A failed request yields an empty response, so the caller's checks fail without reading a
        // missing value.
        return r ? *r : http::ClientResponse{};
    }

    std::unique_ptr<http::Server> server_;
};

std::vector<std::string> set_cookies(const http::Headers& headers) {
    std::vector<std::string> out;
    for (const auto& [name, value] : headers.entries()) {
        if (name == "set-cookie" || name == "Set-Cookie") out.push_back(value);
    }
    return out;
}

const std::string query_error = R"({"code":"E400","message":"Invalid request query parameters"})";

TEST_F(LangServer, QueriesAndCookies) {
    const std::string zh_cookie = "__lang=zh; Max-Age=9223372036854775807";
    struct Case {
        std::string target, cookie, body;
        std::vector<std::string> cookies;  // set-cookie fields, in order
    };
    // The query field is `_lang`, the cookie `__lang`, so "?__lang=de" has no effect. A query
    // value wins over the cookie, even an empty one, and a cookie is set only when the two differ:
    // zh over zh sets nothing, zh over en does. A percent-encoded query value is decoded before it
    // is stored. The cookie "%3Cb%3E" is ignored, without an error.
    const Case cases[] = {
        {"/p?_lang=zh", "", R"({"__lang":"zh"})", {"theme=dark", zh_cookie}},
        {"/p?_lang=zh", "__lang=zh", R"({"__lang":"zh"})", {"theme=dark"}},
        {"/p?_lang=zh", "a=1; __lang=en", R"({"__lang":"zh"})", {"theme=dark", zh_cookie}},
        {"/p", "__lang=en", R"({"__lang":"en"})", {"theme=dark"}},
        {"/p", "", "{}", {"theme=dark"}},
        {"/p?__lang=de", "", "{}", {"theme=dark"}},
        {"/p?_lang=", "__lang=en", R"({"__lang":""})", {"theme=dark", "__lang=; Max-Age=9223372036854775807"}},
        {"/p?_lang=zh%2DCN&x=1",
         "",
         R"({"__lang":"zh-CN"})",
         {"theme=dark", "__lang=zh-CN; Max-Age=9223372036854775807"}},
        {"/p", "__lang=%3Cb%3E", "{}", {"theme=dark"}},
        {"/p", "junk; __lang = fr ", R"({"__lang":"fr"})", {"theme=dark"}},
    };
    for (const auto& c : cases) {
        auto r = get(c.target, c.cookie);
        EXPECT_EQ(r.status, 200u) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target << " " << c.cookie;
        EXPECT_EQ(set_cookies(r.headers), c.cookies) << c.target << " " << c.cookie;
    }
}

// A repeated field, markup, a line break and a 36-character value are all refused. The status
// stays 200; the failure is carried by the body and x-api-failed.
TEST_F(LangServer, RefusedQueriesGetTheQueryErrorReply) {
    for (const std::string& target : std::vector<std::string>{
             "/p?_lang=a&_lang=b", "/p?_lang=%3Cscript%3E", "/p?_lang=a%0D%0Ab", "/p?_lang=" + std::string(36, 'x')}) {
        auto r = get(target, "");
        EXPECT_EQ(r.status, 200u) << target;
        EXPECT_EQ(r.body, query_error) << target;
        EXPECT_EQ(r.headers.get("x-api-failed"), std::optional<std::string_view>("E400")) << target;
        EXPECT_EQ(r.headers.get("content-type"), std::optional<std::string_view>("application/json")) << target;
        // Not even theme=dark is present, so this reply does not come from Echo.
        EXPECT_TRUE(set_cookies(r.headers).empty()) << target;
    }
}

TEST(LangCookie, Text) { EXPECT_EQ(tpls::i18n::lang_cookie("zh"), "__lang=zh; Max-Age=9223372036854775807"); }

}  // namespace
