#include "vantle_publish_core/render/page_http.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "base/async/await.hpp"
#include "base/async/runtime.hpp"
#include "base/async/timer.hpp"
#include "base/http/redirect.hpp"
#include "base/json/writer.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "base/url/encode.hpp"
#include "render/page_cache.hpp"
#include "tpls/response.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/page_renderer.hpp"
#include "vantle_publish_core/render/error.hpp"

namespace vantle_publish_core::render::page_http {

namespace {

using base::http::Response;
using page_renderer::PageRequest;
using page_renderer::PageResult;

constexpr std::string_view kTarget = "vantle_publish_core::render::page_http";
constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Tabs and bytes from 0x20 up, except 0x7F.
bool header_value_ok(std::string_view value) {
    for (unsigned char c : value)
        if (c != '\t' && (c < 0x20 || c == 0x7f)) return false;
    return true;
}

// The Host header when it is made of visible ASCII and tabs only.
std::optional<std::string> request_host(const base::http::Headers& headers) {
    auto host = headers.get("host");
    if (!host) return std::nullopt;
    for (unsigned char c : *host)
        if (c != '\t' && (c < 0x20 || c >= 0x7f)) return std::nullopt;
    return std::string(*host);
}

// Every value a string; of a repeated name the last one.
base::json::Object query_map(std::string_view query) {
    base::json::Object map;
    for (auto& [name, value] : base::url::form_urldecode(query))
        map.insert_or_assign(std::move(name), base::json::Value(std::move(value)));
    return map;
}

std::string query_pairs_text(const base::json::Object& query) {
    std::string out = "[";
    for (const auto& [name, value] : query) {
        if (out.size() > 1) out += ", ";
        out += fmt::format("({}, {})", base::json::to_string(base::json::Value(name)), base::json::to_string(value));
    }
    return out + "]";
}

struct PageInputs {
    std::string path;
    base::json::Object query;
    ::vexa::Context context;
    std::optional<std::string> host;
    // Where the answer is kept, when it may be.
    std::optional<PageSlot> slot;
};

// The page of a folder or HTML path in the request's language.
class LangPageRenderer final : public page_renderer::PageRenderer {
public:
    LangPageRenderer(std::shared_ptr<engine::PublishEngine> engine, ::vexa::Context context)
        : engine_(std::move(engine)), context_(std::move(context)) {}

    boost::asio::awaitable<PageResult> render_page(PageRequest request) const override {
        auto page = page_renderer::render_page_body_inner(std::move(request.path), std::move(request.host),
                                                          std::move(request.query), engine_, context_);
        co_return co_await std::move(page);
    }

private:
    std::shared_ptr<engine::PublishEngine> engine_;
    ::vexa::Context context_;
};

base::Result<Response> page_answer(domain::PageResponse page) {
    Response r;
    r.status = 200;
    if (page.template_path) {
        if (!header_value_ok(*page.template_path)) return base::err::fail("bad header: " + *page.template_path);
        r.headers.set("x-template-path", *page.template_path);
    }
    if (page.page_id) {
        if (!header_value_ok(*page.page_id)) return base::err::fail("failed to parse header value");
        r.headers.set("x-page-id", *page.page_id);
    }
    r.body = std::move(page.body);
    return r;
}

// The work of one request; the render slot is held until the coroutine ends.
boost::asio::awaitable<base::Result<Response>> do_page_view_inner(std::shared_ptr<engine::PublishEngine> engine,
                                                                  base::async::Runtime& runtime, PageInputs in) {
    base::async::Permit slot;
    if (auto semaphore = engine->preview_render_semaphore()) {
        auto permit = co_await base::async::acquire(*semaphore);
        if (!permit) co_return base::err::fail("preview render semaphore closed: " + permit.error().message());
        slot = std::move(*permit);
    }
    base::log::debug(kTarget, "GET: {}, query: {}", in.path, query_pairs_text(in.query));
    if (auto report = engine->parse_error_html()) co_return Response::text(503, std::move(*report), kHtml);

    std::string path = in.path;
    if (path.ends_with('/')) {
        path += "index.html";
    } else if (auto redirect = folder_form_redirect(path)) {
        co_return std::move(*redirect);
    }
    auto renderer = std::make_shared<const LangPageRenderer>(engine, std::move(in.context));
    auto rendering = page_renderer::render_page_async(
        runtime, std::move(renderer), PageRequest{std::move(path), std::move(in.host), std::move(in.query)});
    PageResult rendered = co_await std::move(rendering);
    if (!rendered) {
        if (const auto* view = rendered.error().find<error::ViewError>()) {
            if (const auto* missing = view->as<error::ViewError::PageNotFound>()) {
                co_return std::unexpected(tpls::response::BizError{
                    tpls::response::BizError::Kind::NotFound,
                    missing->detail,
                    {}}.into_error());
            }
        }
        co_return std::unexpected(std::move(rendered.error()));
    }
    auto answer = page_answer(std::move(*rendered));
    if (answer && in.slot)
        engine->page_cache().keep(in.slot->stamp, std::move(in.slot->key),
                                  std::make_shared<const Response>(*answer));
    co_return answer;
}

// The seconds after which a deadline from now would leave the clock's range.
std::uint64_t deadline_room_secs() {
    const auto room = std::chrono::steady_clock::time_point::max() - std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(room).count());
}

// The inner work as a task of its own, so that the answer at the deadline does not wait for it:
// the task is cancelled then and keeps its render slot until it has ended.
boost::asio::awaitable<base::Result<Response>> do_page_view(std::shared_ptr<engine::PublishEngine> engine,
                                                            base::async::Runtime& runtime, PageInputs in) {
    const char* setting = std::getenv("VANTLE_PREVIEW_REQUEST_TIMEOUT_SECS");
    const std::uint64_t secs = request_timeout_secs(setting ? std::optional<std::string_view>(setting) : std::nullopt);
    auto inner = runtime.spawn(do_page_view_inner(std::move(engine), runtime, std::move(in)));
    struct AbortOnExit {
        base::async::AbortHandle task;
        ~AbortOnExit() { task.abort(); }  // nothing once the task has ended
    } abort_on_exit{inner.abort_handle()};

    base::Result<base::Result<Response>> joined = base::err::fail("page request not run");
    if (secs >= deadline_room_secs()) {
        joined = co_await base::async::join(inner);
    } else {
        auto wait = base::async::timeout(std::chrono::seconds(secs), base::async::join(inner));
        auto bounded = co_await std::move(wait);
        if (!bounded) {
            base::log::event(base::log::Level::Error, kTarget,
                             "preview page request timed out (JsRender may be deadlocked)", {{"timeout_secs", secs}});
            co_return Response::text(504, fmt::format("preview page request timed out after {}s", secs), kHtml);
        }
        joined = std::move(*bounded);
    }
    if (!joined) co_return std::unexpected(std::move(joined.error()));
    co_return std::move(*joined);
}

boost::asio::awaitable<void> answer(std::shared_ptr<engine::PublishEngine> engine, base::async::Runtime& runtime,
                                    PageInputs in, std::shared_ptr<tpls::i18n::LangReply> reply) {
    auto work = do_page_view(std::move(engine), runtime, std::move(in));
    base::Result<Response> answered = co_await std::move(work);
    reply->send(answered ? std::move(*answered)
                         : tpls::response::HtmlError{std::move(answered.error())}.into_response());
}

class PageView final : public tpls::i18n::LangHandler {
public:
    PageView(std::shared_ptr<engine::PublishEngine> engine, base::async::Runtime& runtime, bool file_route)
        : engine_(std::move(engine)), runtime_(runtime), file_route_(file_route) {}

    base::http::Admission admit(const base::http::RequestHead&) override { return base::http::Admission::read_body(0); }

    void handle(base::http::Request request, ::vexa::Context lang_context, tpls::i18n::LangReply reply) override {
        PageInputs in;
        in.path = file_route_ ? std::string(request.path_param("file").value_or("")) : "/";
        in.query = query_map(request.head.query());
        in.context = std::move(lang_context);
        in.host = request_host(request.head.headers);
        in.slot = page_slot(*engine_, in.path, request.head.query(), in.context, in.host);
        if (in.slot) {
            if (auto kept = engine_->page_cache().find(in.slot->stamp, in.slot->key)) {
                base::log::debug(kTarget, "GET: {}, query: {}", in.path, query_pairs_text(in.query));
                reply.send(*kept);
                return;
            }
        }
        auto shared = std::make_shared<tpls::i18n::LangReply>(std::move(reply));
        auto task = runtime_.spawn(answer(engine_, runtime_, std::move(in), shared));
        shared->on_gone([abort = task.abort_handle()] { abort.abort(); });
    }

private:
    std::shared_ptr<engine::PublishEngine> engine_;
    base::async::Runtime& runtime_;
    bool file_route_;
};

}  // namespace

std::uint64_t request_timeout_secs(std::optional<std::string_view> value) {
    if (!value || !base::text::is_valid_utf8(*value)) return kDefaultTimeoutSecs;
    std::string_view digits = *value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return kDefaultTimeoutSecs;
    std::uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return kDefaultTimeoutSecs;
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) return kDefaultTimeoutSecs;
        n = n * 10 + d;
    }
    return std::max(n, kMinTimeoutSecs);
}

std::optional<Response> folder_form_redirect(std::string_view page_path) {
    if (page_path.ends_with('/') || page_path.ends_with(".html")) return std::nullopt;
    auto target = base::http::same_origin_location(page_path, base::http::PathForm::Decoded);
    if (!target) return Response::empty(400);
    Response r = Response::empty(307);
    r.headers.set("location", *target + "/");
    return r;
}

std::shared_ptr<tpls::i18n::LangHandler> page_view(std::shared_ptr<engine::PublishEngine> engine,
                                                   base::async::Runtime& runtime, bool file_route) {
    return std::make_shared<PageView>(std::move(engine), runtime, file_route);
}

}  // namespace vantle_publish_core::render::page_http
