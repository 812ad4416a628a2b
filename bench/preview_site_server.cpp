// The preview site of a small engine on a free loopback port, for bench/preview_site.sh: the page
// /page.html comes from a constant template of about 8 KiB (nothing in it varies per request).
// Prints "port {n}" once the ping route answers, then serves until its input closes.
//   bench_preview_site_server

#include <iostream>
#include <map>
#include <string>

#include "base/async/runtime.hpp"
#include "base/http/server.hpp"
#include "base/http/site_router.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/export/preview.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/page_renderer.hpp"
#include "vantle_publish_core/preview_http.hpp"
#include "vexa/vexa.hpp"

namespace {

// A PublishEngine with an empty index serves one fixed page over HTTP, with Templates handing it
// the Vexa engine that holds the page. The templates, project config and page renderer are
// attached before the router is built from the engine. The port is printed only once the server
// has answered, so whoever reads that line can send requests at once. From then on the main thread
// does nothing but wait on its input.
struct Templates {
    std::shared_ptr<const vexa::Vexa> engine;
    base::Result<std::shared_ptr<const vexa::Vexa>> try_vexa() const { return engine; }
};

std::string constant_page() {
    std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page</title></head><body>\n";
    // The limit is tested on the body without its closing tags, so the page ends slightly above
    // 8,192 bytes.
    while (body.size() < 8 * 1024)
        body += "<p>A paragraph of a published note, the same on every request of the benchmark.</p>\n";
    return body + "</body></html>\n";
}

}  // namespace

int main() {
    namespace core = vantle_publish_core;
    base::async::Runtime runtime;
    auto index = std::make_shared<core::memory_index::index::MemoryPostIndex>("");
    // No content reader is given, as the index has no posts and the page needs only its template.
    auto engine = std::make_shared<core::engine::PublishEngine>(index, nullptr,
                                                                std::make_shared<const core::site::SiteConfig>());
    auto te = std::make_shared<vexa::Vexa>();
    if (auto added = te->add_raw_templates(std::map<std::string, std::string>{{"page.html", constant_page()}});
        !added) {
        std::cerr << "template does not parse\n";
        return 1;
    }
    engine->set_tpls(Templates{te});
    engine->set_project_config(core::config::ProjectConfig{});
    core::page_renderer::attach_default_page_renderer(engine);

    auto router = std::make_shared<base::http::SiteRouter>(core::preview_http::PreviewServer::router(engine, "", runtime));
    // Takes the requests that no route of the router matches.
    router->fallback(core::preview_http::PreviewHandlers::from_engine(engine, runtime, "").not_found_or_index);
    // Port 0 lets the system pick a free port, so the real number has to be read back from
    // local_address().
    auto server = base::http::Server::bind({"127.0.0.1", 0, false}, router);
    if (!server) {
        std::cerr << "bind: " << server.error().message() << "\n";
        return 1;
    }
    (*server)->start();
    const std::string origin =
        core::export_::preview::preview_http_origin("127.0.0.1:" + std::to_string((*server)->local_address().port));
    auto ready = runtime.spawn(core::export_::preview::wait_preview_ready(origin, std::chrono::seconds(10))).join();
    // Two outcomes stop the run: the wait itself failing, and a wait that ended without the server
    // being ready.
    if (!ready || !*ready) {
        std::cerr << "not ready\n";
        return 1;
    }
    // endl flushes, so a script reading through a pipe sees the port right away.
    std::cout << "port " << (*server)->local_address().port << std::endl;
    std::string line;
    // Lines are read and dropped; end of input leaves the loop and ends the process.
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
