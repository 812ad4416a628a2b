#pragma once
// The request language of the preview site: "_lang" in the query (remembered in the cookie
// "__lang"), the cookie alone, or none; the middleware hands the page handler a template
// context holding "__lang" and writes the cookie when the choice changes.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/message.hpp"
#include "base/http/server.hpp"
#include "tpls/response.hpp"
#include "vexa/context.hpp"

namespace tpls::i18n {

enum class LangOrigin { Absent, Query, Cookie };

struct LangParam {
    std::shared_ptr<const std::string> lang;
    LangOrigin origin = LangOrigin::Absent;
};

// A language text the site takes: empty, or 1 to 35 of [A-Za-z0-9_-].
bool is_lang_text(std::string_view lang);

// From the query ("_lang" given twice, or a value `is_lang_text` refuses, is the query error),
// else from the "__lang" cookie (ignored unless `is_lang_text` takes it).
std::expected<LangParam, response::ServerError> lang_param(const base::http::RequestHead& head);

struct LangChoice {
    ::vexa::Context context;           // empty, or "__lang"
    std::optional<std::string> store;  // the language to remember in the cookie
};
LangChoice choose_lang(const base::http::Headers& headers, const LangParam& param);

// "__lang={lang}; Max-Age=9223372036854775807"
std::string lang_cookie(std::string_view lang);

// Answers one request of a handler behind the middleware, adding the language cookie.
class LangReply {
public:
    LangReply(std::shared_ptr<base::http::Responder> responder, std::optional<std::string> store)
        : responder_(std::move(responder)), store_(std::move(store)) {}

    void send(base::http::Response response);
    void on_gone(std::function<void()> fn) { responder_->on_gone(std::move(fn)); }

private:
    std::shared_ptr<base::http::Responder> responder_;
    std::optional<std::string> store_;
};

// A page handler that receives the request's language context.
class LangHandler {
public:
    virtual ~LangHandler() = default;
    virtual base::http::Admission admit(const base::http::RequestHead& head) = 0;
    virtual void handle(base::http::Request request, ::vexa::Context lang_context, LangReply reply) = 0;
};

// The middleware in front of `inner`; a query that cannot be read gets the query-error reply.
std::shared_ptr<base::http::Handler> lang_middleware(std::shared_ptr<LangHandler> inner);

}  // namespace tpls::i18n
