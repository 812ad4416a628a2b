/*
 * Turns errors into HTTP replies and checks them field by field or byte for byte. One group covers
 * the plain-text error page, which page_of splits back into message, code, id and backtrace. The
 * other covers JSON replies, where a failure is marked by a code and the x-api-failed header while
 * the status may still be 200. A separate test sets the page's error format beside the general
 * report of base::Error.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tpls/response.hpp"

namespace {

using namespace tpls::response;

struct Page {
    unsigned status;
    std::string message, code, id, rest;
};

// Splits "{message}\n\ncode: {code}\n\nerror_log_id: {id}\n\n{backtrace}".
Page page_of(const base::Error& error) {
    auto r = HtmlError{error}.into_response();
    EXPECT_EQ(r.headers.get("content-type"), std::optional<std::string_view>("text/plain; charset=utf-8"));
    std::smatch m;
    // The message may hold blank lines itself, as an error chain does, so its group matches across
    // lines. Code and id are confined to one line each.
    static const std::regex layout(R"(^([\s\S]*)\n\ncode: (.*)\n\nerror_log_id: (.*)\n\n([\s\S]*)$)");
    EXPECT_TRUE(std::regex_match(r.body, m, layout)) << r.body;
    // The groups are copied into strings here, while r.body, which they point into, still exists.
    return Page{r.status, m[1], m[2], m[3], m[4]};
}

TEST(ToolkitErrorPage, StatusCodeLineAndId) {
    // The random form of a UUID: the third group starts with 4, the fourth with 8, 9, a or b.
    static const std::regex uuid4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

    // An empty code falls back to one made from the status, E404 here; "E_SLUG" further down is
    // kept.
    auto missing = page_of(BizError{BizError::Kind::NotFound, "page not found: /x", ""}.into_error());
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.message, "page not found: /x");
    EXPECT_EQ(missing.code, "E404");
    EXPECT_TRUE(std::regex_match(missing.id, uuid4)) << missing.id;
    EXPECT_EQ(missing.rest, "");

    auto failed = page_of(base::Error("inner").context("template failed").context("render page failed"));
    EXPECT_EQ(failed.status, 500u);
    EXPECT_EQ(failed.code, "E500");
    EXPECT_EQ(failed.message, "render page failed\n\n\nCaused by:\n    0: template failed\n    1: inner");
    EXPECT_NE(failed.id, missing.id);

    // The kind is still found beneath an added context, and the page shows "bad slug" without the
    // outer layer.
    auto unprocessable = page_of(
        BizError{BizError::Kind::UnprocessableEntity, "bad slug", "E_SLUG"}.into_error().context("outer layer"));
    EXPECT_EQ(unprocessable.status, 422u);
    EXPECT_EQ(unprocessable.code, "E_SLUG");
    EXPECT_EQ(unprocessable.message, "bad slug");

    // Unlike the case above, this page shows the whole chain. The empty text appears as
    // "Unauthorized".
    auto unauthorized = page_of(BizError{BizError::Kind::Unauthorized, "", ""}.into_error().context("a").context("b"));
    EXPECT_EQ(unauthorized.status, 401u);
    EXPECT_EQ(unauthorized.code, "E401");
    EXPECT_EQ(unauthorized.message, "b\n\n\nCaused by:\n    0: a\n    1: Unauthorized");
}

TEST(ToolkitErrorPage, FormatDiffersFromTheFoundationReport) {
    base::Error error = base::Error("cause").context("outer");
    // The page format numbers its causes and has one more blank line than display_report. An error
    // without a cause is just its message.
    EXPECT_EQ(format_error(error), "outer\n\n\nCaused by:\n    0: cause");
    EXPECT_EQ(error.display_report(), "outer\n\nCaused by:\n    cause");
    EXPECT_EQ(format_error(base::Error("alone")), "alone");
    // A text containing "disabled backtrace" is dropped whole; other text passes unchanged.
    EXPECT_EQ(ErrorContext::backtrace_clean("x disabled backtrace y"), "");
    EXPECT_EQ(ErrorContext::backtrace_clean("0: main"), "0: main");
    EXPECT_EQ((BizError{BizError::Kind::UnprocessableEntity, "m", "T"}.debug()), R"(UnprocessableEntity("T", "m"))");
}

TEST(ToolkitReplies, JsonRepliesByteForByte) {
    struct Case {
        ServerError error;
        std::string body;
    };
    // For the query, form, JSON and path kinds the detail text stays out of the body; CustomError
    // shows it, escaped. Validation fields come out sorted, name before slug although slug is
    // given first, and a missing message is omitted, not written as null.
    const Case cases[] = {
        {{ServerError::Kind::QueryError, "duplicate field `_lang`", {}},
         R"({"code":"E400","message":"Invalid request query parameters"})"},
        {{ServerError::Kind::FormError, "x", {}}, R"({"code":"E400","message":"Invalid form data"})"},
        {{ServerError::Kind::JsonError, "x", {}}, R"({"code":"E400","message":"Invalid json data"})"},
        {{ServerError::Kind::PathError, "x", {}}, R"({"code":"E400","message":"Invalid request path"})"},
        {{ServerError::Kind::CustomError, "no \"way\"", {}}, R"({"code":"E400","message":"no \"way\""})"},
        {{ServerError::Kind::ValidationError,
          "",
          {{"slug", {{"taken", std::nullopt}}}, {"name", {{"empty", "name is empty"}, {"long", std::nullopt}}}}},
         R"({"code":"E400","fields":{"name":[{"code":"empty","message":"name is empty"},{"code":"long"}],"slug":[{"code":"taken"}]},"message":"Submitted data is invalid, please check and resubmit"})"},
    };
    for (const auto& c : cases) {
        auto r = c.error.into_response();
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.headers.get("x-api-failed"), std::optional<std::string_view>("E400"));
        EXPECT_EQ(r.headers.get("content-type"), std::optional<std::string_view>("application/json"));
    }
    auto ok = AppResponse{"ok", std::nullopt, std::nullopt, "id-1", 201}.into_response();
    EXPECT_EQ(ok.status, 201u);
    EXPECT_EQ(ok.body, R"({"code":"ok","error_log_id":"id-1"})");
    EXPECT_FALSE(ok.headers.get("x-api-failed").has_value());
    // Any reply whose code is not "ok" needs the header, so an empty code gives the header with an
    // empty value, whereas "ok" above has none.
    auto blank = AppResponse{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt}.into_response();
    EXPECT_EQ(blank.headers.get("x-api-failed"), std::optional<std::string_view>(""));
}

}  // namespace
