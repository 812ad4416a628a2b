/*
 * Builds and runs the HTTP server for a folder of finished site files. Binding parses the listen
 * address, assembles the handler chain and opens the server without starting it; serving then
 * starts it, waits for the shutdown signal and waits again until the server reports itself closed.
 * A request passes the access log and the host guard before the router picks the ping answer, the
 * index page or the file service. Answers of the file service run back through the error text and
 * then the content-type correction.
 */
#include <filesystem>

#include "base/async/await.hpp"
#include "base/async/oneshot.hpp"
#include "base/http/site_router.hpp"
#include "base/http/static_folder.hpp"
#include "base/log/log.hpp"
#include "serve/access_log.hpp"
#include "serve/content_type.hpp"
#include "serve/dist_fallbacks.hpp"
#include "serve/dist_server.hpp"
#include "vantle_publish/serve/log_target.hpp"

namespace vantle_publish::serve {

namespace {

namespace http = base::http;

// The server waits this long for open connections after the stop signal: in effect without limit,
// since its caller aborts the task when it cannot wait.
constexpr std::chrono::hours kNoGraceLimit(24 * 365);

// The answer of a file service that fails (drops its request unanswered): 500 "Something went
// wrong...".
class ErrorAnswer final : public http::Handler {
public:
    explicit ErrorAnswer(std::shared_ptr<http::Handler> inner) : inner_(std::move(inner)) {}

    http::Admission admit(const http::RequestHead& head) override { return inner_->admit(head); }

    void handle(http::Request request, http::Responder responder) override {
        auto relay = http::Responder::relay(std::move(responder), [](http::Response r) {
            // A bare 500 is taken as the sign of a dropped request. The file and stream are
            // checked too, because a body may be carried there while `body` is empty; a 500 with
            // content of its own passes unchanged.
            const bool failed = r.status == 500 && r.body.empty() && !r.file && !r.stream;
            return failed ? http::Response::text(500, "Something went wrong...") : r;
        });
        inner_->handle(std::move(request), std::move(relay));
    }

private:
    const std::shared_ptr<http::Handler> inner_;
};

// The content-type correction of the dist folder's answers, with the folder as the base.
std::shared_ptr<http::Handler> static_header(std::shared_ptr<http::Handler> inner, std::string folder) {
    // The stripped form of "/" is empty, so it is turned back into the root before it serves as a
    // base for joining.
    std::filesystem::path base = folder.empty() ? std::filesystem::path("/") : std::filesystem::path(folder);
    return correct_content_type(std::move(inner), [base = std::move(base)] { return std::optional(base); });
}

// `folder` as given serves the files; `state`, the folder without trailing "/", the fallbacks and
// the correction.
std::shared_ptr<http::Handler> dist_router(base::async::Runtime& runtime, const std::string& folder,
                                           const std::string& state) {
    // The hashed lookup sits inside the file service as its fallback, so its answers also pass
    // through the error text and the type correction below.
    auto files = http::static_folder(folder, try_fallback_hash_path(runtime, state));
    auto file_chain = static_header(std::make_shared<ErrorAnswer>(std::move(files)), state);
    auto ping = http::answer_with([](const http::Request&) { return http::Response::text(200, "PONG"); });
    http::SiteRouter router;
    router.get("/__vantle/state/ping", std::move(ping))
        .get("/", try_fallback_index(runtime, state))
        .fallback(std::move(file_chain));
    return std::make_shared<http::SiteRouter>(std::move(router));
}

}  // namespace

// Defined here and not in the header, which is why the constructors, the move assignment and the
// destructor are also in this file: deleting through the unique_ptr needs the complete type.
struct DistServer::State {
    std::unique_ptr<http::Server> server;
};

DistServer::DistServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
DistServer::DistServer(DistServer&&) noexcept = default;
DistServer& DistServer::operator=(DistServer&&) noexcept = default;
DistServer::~DistServer() = default;

base::Result<DistServer> DistServer::bind(base::async::Runtime& runtime, std::string folder, std::string_view listen) {
    base::log::info(kLogTarget, "work dir: {}", folder);
    base::log::info(kLogTarget, "listen at: http://{}", listen);
    // The fallbacks add their own "/" after the folder, so trailing ones are cut: "/srv/site//"
    // becomes "/srv/site", and "/" becomes empty. The file service still gets the folder as it was
    // passed.
    std::string state = folder;
    while (state.ends_with('/')) state.pop_back();
    auto address = http::SocketAddress::parse(listen);
    if (!address) return std::unexpected(std::move(address.error()).context("invalid listen addr"));
    // The access log is the outer layer, so requests refused by the host guard pass through it as
    // well.
    auto handler = access_log_middleware(host_guard(*address, dist_router(runtime, folder, state)));
    auto server = http::Server::bind(*address, std::move(handler));
    if (!server) return std::unexpected(std::move(server.error()));
    return DistServer(std::make_unique<State>(State{std::move(*server)}));
}

http::SocketAddress DistServer::local_address() const { return state_->server->local_address(); }

base::async::Task<base::Result<void>> DistServer::serve_until(DistServer server, ShutdownReceiver shutdown) {
    // Moved into the coroutine's own frame, which keeps the server alive over both waits below.
    const std::unique_ptr<State> state = std::move(server.state_);
    state->server->start();
    co_await base::async::recv(shutdown);
    // The stop callback gets a copy of this signal and fires it when the server has closed.
    // Returning without that wait would destroy the server while it is still stopping.
    const base::async::OneShot closed;
    state->server->stop(kNoGraceLimit, [closed] { closed.fire(); });
    co_await base::async::wait(closed);
    co_return base::Result<void>{};
}

base::async::Task<base::Result<void>> preview_web_server_until_shutdown(base::async::Runtime& runtime,
                                                                        std::string folder, std::string listen,
                                                                        ShutdownReceiver shutdown) {
    auto server = DistServer::bind(runtime, std::move(folder), listen);
    if (!server) co_return std::unexpected(std::move(server.error()));
    // Reached only after a successful bind, so an address or bind error is returned without
    // waiting for the shutdown signal.
    co_return co_await DistServer::serve_until(std::move(*server), std::move(shutdown));
}

}  // namespace vantle_publish::serve
