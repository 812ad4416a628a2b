/*
 * Settles the language of a request from the `_lang` query parameter or the `__lang` cookie,
 * passes it to the wrapped handler and stores a new choice in the cookie. Middleware::handle first
 * calls lang_param, in which the query wins over the cookie, then choose_lang, which fills the
 * template context and decides whether to store. The decision travels in the LangReply, whose send
 * adds the header just before the response leaves.
 */
#include "tpls/i18n.hpp"

#include "base/http/cookie.hpp"
#include "base/json/form.hpp"

namespace tpls::i18n {
namespace {

namespace form = base::json::form;

constexpr std::string_view cookie_name = "__lang";

struct LangQuery {
    std::optional<std::string> lang;
};
const form::Record<LangQuery>& form_record(std::type_identity<LangQuery>) {
    static const form::Record<LangQuery> r{"LangQuery", {form::optional<&LangQuery::lang>("_lang")}};
    return r;
}

// A malformed cookie counts as absent, so it cannot fail the request, whereas a malformed `_lang`
// is answered with an error.
std::optional<std::string> cookie_lang(const base::http::Headers& headers) {
    auto value = base::http::cookie_value(headers, cookie_name);
    if (value && !is_lang_text(*value)) return std::nullopt;
    return value;
}

class Middleware final : public base::http::Handler {
public:
    explicit Middleware(std::shared_ptr<LangHandler> inner) : inner_(std::move(inner)) {}

    base::http::Admission admit(const base::http::RequestHead& head) override { return inner_->admit(head); }

    void handle(base::http::Request request, base::http::Responder responder) override {
        auto param = lang_param(request.head);
        if (!param) {
            responder.send(param.error().into_response());
            return;
        }
        LangChoice choice = choose_lang(request.head.headers, *param);
        // The responder is moved only here because the error path above still answers through it.
        LangReply reply(std::make_shared<base::http::Responder>(std::move(responder)), std::move(choice.store));
        inner_->handle(std::move(request), std::move(choice.context), std::move(reply));
    }

private:
    std::shared_ptr<LangHandler> inner_;
};

}  // namespace

// A text of 35 characters passes and one of 36 fails; an empty text passes too. The accepted
// characters exclude `;` and line breaks, which matters because the text ends up in a set-cookie
// header.
bool is_lang_text(std::string_view lang) {
    if (lang.size() > 35) return false;
    for (char c : lang) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::expected<LangParam, response::ServerError> lang_param(const base::http::RequestHead& head) {
    using response::ServerError;
    auto query = form::read_query<LangQuery>(head.query());
    if (!query) return std::unexpected(ServerError{ServerError::Kind::QueryError, query.error().body, {}});
    if (query->lang) {
        if (!is_lang_text(*query->lang)) {
            return std::unexpected(ServerError{ServerError::Kind::QueryError, "invalid value of `_lang`", {}});
        }
        return LangParam{std::make_shared<const std::string>(std::move(*query->lang)), LangOrigin::Query};
    }
    if (auto cookie = cookie_lang(head.headers)) {
        return LangParam{std::make_shared<const std::string>(std::move(*cookie)), LangOrigin::Cookie};
    }
    return LangParam{};
}

// With query "de" and cookie "en", the context gets "de" and "de" is stored; with both "de",
// nothing is stored; with only the cookie "en", the context gets "en". With neither, the context
// stays empty. The context key is the cookie's name even when the value came from the query.
LangChoice choose_lang(const base::http::Headers& headers, const LangParam& param) {
    LangChoice choice;
    auto cookie = cookie_lang(headers);
    if (param.origin == LangOrigin::Query && param.lang) {
        choice.context.insert(std::string(cookie_name), base::json::Value(*param.lang));
        if (!cookie || *cookie != *param.lang) choice.store = *param.lang;
    } else if (cookie) {
        choice.context.insert(std::string(cookie_name), base::json::Value(std::move(*cookie)));
    }
    return choice;
}

std::string lang_cookie(std::string_view lang) {
    base::http::SetCookie cookie;
    cookie.name = cookie_name;
    cookie.value = lang;
    // Without a max age the cookie would end with the browser session.
    cookie.max_age = INT64_MAX;
    return cookie.to_string();
}

void LangReply::send(base::http::Response response) {
    if (store_) response.headers.add("set-cookie", lang_cookie(*store_));
    responder_->send(std::move(response));
}

std::shared_ptr<base::http::Handler> lang_middleware(std::shared_ptr<LangHandler> inner) {
    return std::make_shared<Middleware>(std::move(inner));
}

}  // namespace tpls::i18n
