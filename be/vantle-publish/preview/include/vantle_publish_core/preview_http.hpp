#pragma once
// The routes of the preview site: the page routes under the site's base prefix and the management
// routes under "/__vantle" at the server root whatever the prefix is:
//   /__vantle              307 to "/__vantle/"
//   /__vantle/             HTML index of the management routes
//   /__vantle/posts        HTML list of posts (path -> URL); `format=json` gives the JSON map,
//                          `sort=v` sorts by URL instead of path
//   /__vantle/api/posts    JSON map of posts (path -> URL); `sort` as above
//   /__vantle/api/file/{*file}  the post at "/{file}" as pretty JSON with "url_path";
//                          404 "Not Found: {path}", 500 "query error: {}" / "serialize error: {}"
//   /__vantle/state/version     the publish version; /state/build-info three lines of build
//                          constants; /state/ping "PONG"
// Page requests are bounded by VANTLE_PREVIEW_REQUEST_TIMEOUT_SECS (seconds, read per request,
// default 120, at least 5; then 504 "preview page request timed out after {}s"), wait for a slot
// of the engine's preview render semaphore, answer 503 with the site's parse-error report while
// there is one, send a path that is neither a folder nor an ".html" page to its folder form (307,
// "\" written "%5C"), and render on the runtime's blocking pool with the headers
// `x-template-path` and `x-page-id`; a render failure is the HTML error page (404 for a page that
// does not exist). The page routes carry the request-language middleware; the others read no
// language.
//
// The engine and the runtime must outlive every router and handler built from them.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http/site_router.hpp"
#include "vantle_publish_core/render/page_http.hpp"

namespace base::async {
class Runtime;
}
namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::preview_http {

// The GET handlers of the preview site, built once per server.
struct PreviewHandlers {
    std::shared_ptr<base::http::Handler> page_view_index;
    std::shared_ptr<base::http::Handler> page_view;
    std::shared_ptr<base::http::Handler> vantle_index_ctrl;
    std::shared_ptr<base::http::Handler> api_posts_ctrl;
    std::shared_ptr<base::http::Handler> post_list_ctrl;
    std::shared_ptr<base::http::Handler> file_meta_ctrl;
    // For requests no route takes: "/" gets 307 to "{base prefix}/index.html" (the prefix read per
    // request), anything else 404 "Not Found: {uri}".
    std::shared_ptr<base::http::Handler> not_found_or_index;
    std::shared_ptr<base::http::Handler> version;
    std::shared_ptr<base::http::Handler> build_info;
    std::shared_ptr<base::http::Handler> ping_handler;

    // `version` is the text the version route answers (the engine's publish version); `pages`
    // says where the page views render.
    static PreviewHandlers from_engine(
        std::shared_ptr<engine::PublishEngine> engine, base::async::Runtime& runtime, std::string version,
        render::page_http::RenderPlace pages = render::page_http::RenderPlace::BlockingPool);
};

class PreviewServer {
public:
    // The page and management routes, without a fallback. Trailing "/" of `base_prefix` (empty or
    // beginning with "/") are removed; the version route keeps the version the engine has now.
    static base::http::SiteRouter router(
        std::shared_ptr<engine::PublishEngine> engine, std::string_view base_prefix, base::async::Runtime& runtime,
        render::page_http::RenderPlace pages = render::page_http::RenderPlace::BlockingPool);
    // Adds the management routes.
    static base::http::SiteRouter& mount_vantle_api(base::http::SiteRouter& router, const PreviewHandlers& handlers);
};

// Every post's (logical path, URL path), sorted by URL when `by_url`, else by path (bytewise, stable).
std::vector<std::pair<std::string, std::string>> fetch_posts_pairs(const engine::PublishEngine& engine, bool by_url);

}  // namespace vantle_publish_core::preview_http
