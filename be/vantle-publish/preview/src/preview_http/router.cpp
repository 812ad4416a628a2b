/*
 * Puts the handlers of PreviewHandlers::from_engine on their routes, the page routes first and
 * then the management routes, which the prefix does not move.
 */
#include "base/http/site_router.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/preview_http.hpp"

namespace vantle_publish_core::preview_http {

base::http::SiteRouter PreviewServer::router(std::shared_ptr<engine::PublishEngine> engine,
                                             std::string_view base_prefix, base::async::Runtime& runtime,
                                             render::page_http::RenderPlace pages) {
    // Must be read before the next statement, which moves the engine pointer away.
    std::string version = engine->publish_version();
    const PreviewHandlers handlers =
        PreviewHandlers::from_engine(std::move(engine), runtime, std::move(version), pages);
    while (base_prefix.ends_with('/')) base_prefix.remove_suffix(1);

    base::http::SiteRouter router;
    // Here the catch-all shares the root with the management routes: "/__vantle/other", which none
    // of them takes, goes to the page view.
    if (base_prefix.empty()) {
        router.get("/", handlers.page_view_index).get("/{*file}", handlers.page_view);
    } else {
        base::http::SiteRouter pages;
        pages.get("/{*file}", handlers.page_view);
        // "/docs/" has its own route and the nested router takes the paths below it; "/docs"
        // without the slash matches neither and is left to the fallback.
        router.get(std::string(base_prefix) + "/", handlers.page_view_index).nest(base_prefix, pages);
    }
    mount_vantle_api(router, handlers);
    return router;
}

base::http::SiteRouter& PreviewServer::mount_vantle_api(base::http::SiteRouter& router,
                                                        const PreviewHandlers& handlers) {
    // The redirect supplies the trailing slash that the relative links of the index page depend
    // on.
    auto to_index = base::http::answer_with([](const base::http::Request&) {
        base::http::Response r = base::http::Response::empty(307);
        r.headers.set("location", "/__vantle/");
        return r;
    });
    return router.get("/__vantle", std::move(to_index))
        .get("/__vantle/", handlers.vantle_index_ctrl)
        .get("/__vantle/posts", handlers.post_list_ctrl)
        .get("/__vantle/api/posts", handlers.api_posts_ctrl)
        .get("/__vantle/api/file/{*file}", handlers.file_meta_ctrl)
        .get("/__vantle/state/version", handlers.version)
        .get("/__vantle/state/build-info", handlers.build_info)
        .get("/__vantle/state/ping", handlers.ping_handler);
}

}  // namespace vantle_publish_core::preview_http
