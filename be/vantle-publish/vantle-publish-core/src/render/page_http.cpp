#include "vantle_publish_core/render/page_http.hpp"

#include <atomic>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "base/async/await.hpp"
#include "base/async/run_here.hpp"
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
#include "vantle_publish_core/render/page_reads.hpp"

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

// The work of one request, on the blocking pool, where the page renders; the render slot is held
// until the coroutine ends. A request for a page that another request is rendering for the same
// state waits for that render's page, without a render slot; when that render keeps no page, it
// renders the page itself.
boost::asio::awaitable<base::Result<Response>> do_page_view_inner(std::shared_ptr<engine::PublishEngine> engine,
                                                                  PageInputs in) {
    std::optional<PageCache::Render> render;
    std::shared_ptr<PageReads> reads;
    if (in.slot) {
        auto& cache = engine->page_cache();
        auto claim = cache.claim(in.slot->stamp, in.slot->key, *engine->index());
        if (claim.wait) {
            // The wait ends when that render does: its semaphore is closed then, never granted.
            [[maybe_unused]] auto closed = co_await base::async::acquire(*claim.wait);
            claim.page = cache.find(in.slot->stamp, in.slot->key, *engine->index());
        }
        if (claim.page) {
            base::log::debug(kTarget, "GET: {}, query: {}", in.path, query_pairs_text(in.query));
            co_return Response(*claim.page);
        }
        if (claim.render) render.emplace(std::move(*claim.render));
        reads = std::make_shared<PageReads>();
        in.context.set_read_log(reads);
    }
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
    auto rendering = page_renderer::render_page_body_inner(std::move(path), std::move(in.host), std::move(in.query),
                                                           engine, std::move(in.context));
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
        engine->page_cache().keep(in.slot->stamp, std::move(in.slot->key), std::make_shared<const Response>(*answer),
                                  reads->told());
    render.reset();
    co_return answer;
}

// The seconds after which a deadline from now would leave the clock's range.
std::uint64_t deadline_room_secs() {
    const auto room = std::chrono::steady_clock::time_point::max() - std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(room).count());
}

// The one answer of a request: the page's, or the deadline's when that comes first.
class OnceReply {
public:
    explicit OnceReply(tpls::i18n::LangReply reply) : reply_(std::move(reply)) {}
    // False when the request was answered before.
    bool send(Response response) {
        if (sent_.exchange(true)) return false;
        reply_.send(std::move(response));
        return true;
    }
    void on_gone(std::function<void()> fn) { reply_.on_gone(std::move(fn)); }

private:
    tpls::i18n::LangReply reply_;
    std::atomic<bool> sent_{false};
};

// The page answered from the blocking pool as soon as it is rendered, without going back to an
// I/O thread first; false when the deadline's answer came first.
boost::asio::awaitable<bool> answer(std::shared_ptr<engine::PublishEngine> engine, PageInputs in,
                                    std::shared_ptr<OnceReply> reply) {
    auto work = do_page_view_inner(std::move(engine), std::move(in));
    base::Result<Response> answered = co_await std::move(work);
    co_return reply->send(answered ? std::move(*answered)
                                   : tpls::response::HtmlError{std::move(answered.error())}.into_response());
}

// The answer at the deadline, when the page has none by then: the page's task is cancelled and
// keeps its render slot until it has ended, which this answer does not wait for.
boost::asio::awaitable<void> answer_at_deadline(std::uint64_t secs, base::async::TaskHandle<bool> page,
                                                std::shared_ptr<OnceReply> reply) {
    auto wait = base::async::timeout(std::chrono::seconds(secs), base::async::join(page));
    auto bounded = co_await std::move(wait);
    if (bounded) co_return;
    page.abort();
    if (reply->send(Response::text(504, fmt::format("preview page request timed out after {}s", secs), kHtml)))
        base::log::event(base::log::Level::Error, kTarget,
                         "preview page request timed out (JsRender may be deadlocked)", {{"timeout_secs", secs}});
}

// The page rendered on the calling thread, which it blocks, within the time limit: at the limit
// the render is cancelled at its next wait and the answer is the 504 of the time-out.
Response answer_here(std::shared_ptr<engine::PublishEngine> engine, PageInputs in, std::uint64_t secs) {
    auto work = do_page_view_inner(std::move(engine), std::move(in));
    base::Result<Response> answered = base::err::fail("page request not run");
    if (secs >= deadline_room_secs()) {
        auto ran = base::async::run_here(std::move(work));
        answered = ran ? std::move(*ran) : std::unexpected(std::move(ran.error()));
    } else {
        auto ran = base::async::run_here_until(std::chrono::steady_clock::now() + std::chrono::seconds(secs),
                                               std::move(work));
        if (!ran) {
            base::log::event(base::log::Level::Error, kTarget,
                             "preview page request timed out (JsRender may be deadlocked)", {{"timeout_secs", secs}});
            return Response::text(504, fmt::format("preview page request timed out after {}s", secs), kHtml);
        }
        answered = *ran ? std::move(**ran) : std::unexpected(std::move(ran->error()));
    }
    return answered ? std::move(*answered) : tpls::response::HtmlError{std::move(answered.error())}.into_response();
}

class PageView final : public tpls::i18n::LangHandler {
public:
    PageView(std::shared_ptr<engine::PublishEngine> engine, base::async::Runtime& runtime, bool file_route,
             RenderPlace place)
        : engine_(std::move(engine)), runtime_(runtime), file_route_(file_route), place_(place) {}

    base::http::Admission admit(const base::http::RequestHead&) override { return base::http::Admission::read_body(0); }

    void handle(base::http::Request request, ::vexa::Context lang_context, tpls::i18n::LangReply reply) override {
        PageInputs in;
        in.path = file_route_ ? std::string(request.path_param("file").value_or("")) : "/";
        in.query = query_map(request.head.query());
        in.context = std::move(lang_context);
        in.host = request_host(request.head.headers);
        in.slot = page_slot(*engine_, in.path, request.head.query(), in.context, in.host);
        if (in.slot) {
            if (auto kept = engine_->page_cache().find(in.slot->stamp, in.slot->key, *engine_->index())) {
                base::log::debug(kTarget, "GET: {}, query: {}", in.path, query_pairs_text(in.query));
                reply.send(*kept);
                return;
            }
        }
        const char* setting = std::getenv("VANTLE_PREVIEW_REQUEST_TIMEOUT_SECS");
        const std::uint64_t secs =
            request_timeout_secs(setting ? std::optional<std::string_view>(setting) : std::nullopt);
        if (place_ == RenderPlace::ArrivingThread) {
            reply.send(answer_here(engine_, std::move(in), secs));
            return;
        }
        auto once = std::make_shared<OnceReply>(std::move(reply));
        auto page = runtime_.spawn(runtime_.on_blocking_pool(answer(engine_, std::move(in), once)));
        if (secs >= deadline_room_secs()) {
            once->on_gone([abort = page.abort_handle()] { abort.abort(); });
            return;
        }
        auto deadline = runtime_.spawn(answer_at_deadline(secs, page, once));
        once->on_gone([page = page.abort_handle(), deadline = deadline.abort_handle()] {
            page.abort();
            deadline.abort();
        });
    }

private:
    std::shared_ptr<engine::PublishEngine> engine_;
    base::async::Runtime& runtime_;
    bool file_route_;
    RenderPlace place_;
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
                                                   base::async::Runtime& runtime, bool file_route, RenderPlace place) {
    return std::make_shared<PageView>(std::move(engine), runtime, file_route, place);
}

}  // namespace vantle_publish_core::render::page_http
