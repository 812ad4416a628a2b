/*
 * Builds the GET handlers of the preview site and the answers behind its management routes.
 * from_engine wraps functions that need the engine in engine_route and texts that do not change in
 * fixed_text. The listing answers read the query, take sorted pairs from fetch_posts_pairs and
 * leave the HTML or JSON to management_pages. Page views come from render::page_http and get the
 * language middleware here.
 */
#include <algorithm>

#include "base/json/form.hpp"
#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "base/log/log.hpp"
#include "preview_http/management_pages.hpp"
#include "quillo_build/constants.hpp"
#include "tpls/i18n.hpp"
#include "vantle_publish_core/domain_json.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/preview_http.hpp"
#include "vantle_publish_core/render/page_http.hpp"

namespace vantle_publish_core::preview_http {

namespace {

namespace form = base::json::form;
using base::http::Request;
using base::http::Response;

constexpr std::string_view kTarget = "vantle_publish_core::preview_http";
constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Absent keys leave the fields empty, which selects the HTML list sorted by path.
struct PostListQuery {
    std::optional<std::string> format;
    std::optional<std::string> sort;
};
struct ApiPostsQuery {
    std::optional<std::string> sort;
};

// The tag parameter carries no data; it lets the overloads for different query types share one
// name. The static record is built on the first call and returned by reference afterwards.
const form::Record<PostListQuery>& form_record(std::type_identity<PostListQuery>) {
    static const form::Record<PostListQuery> r{
        "PostListQuery",
        {form::optional<&PostListQuery::format>("format"), form::optional<&PostListQuery::sort>("sort")}};
    return r;
}
const form::Record<ApiPostsQuery>& form_record(std::type_identity<ApiPostsQuery>) {
    static const form::Record<ApiPostsQuery> r{"ApiPostsQuery", {form::optional<&ApiPostsQuery::sort>("sort")}};
    return r;
}

// Passes on the status and body the form reader chose; a repeated key such as "sort=v&sort=x" ends
// here with 400.
Response rejection(const form::FormRejection& refused) {
    return Response::text(refused.status, refused.body, form::rejection_content_type);
}

// An exact comparison: an empty optional and "V" both differ from "v", so both sort by path.
bool by_url(const std::optional<std::string>& sort) { return sort == "v"; }

Response json_answer(std::string body) { return Response::text(200, std::move(body), "application/json"); }

Response post_list(const engine::PublishEngine& engine, const Request& request) {
    auto query = form::read_query<PostListQuery>(request.head.query());
    if (!query) return rejection(query.error());
    auto pairs = fetch_posts_pairs(engine, by_url(query->sort));
    // Any other format value, or none, falls through to the HTML list.
    if (query->format == "json") return json_answer(management_pages::post_map_json(pairs));
    return Response::text(200, management_pages::post_list_html(pairs), kHtml);
}

Response api_posts(const engine::PublishEngine& engine, const Request& request) {
    auto query = form::read_query<ApiPostsQuery>(request.head.query());
    if (!query) return rejection(query.error());
    return json_answer(management_pages::post_map_json(fetch_posts_pairs(engine, by_url(query->sort))));
}

Response file_meta(const engine::PublishEngine& engine, const Request& request) {
    // The wildcard captures the path without its leading slash, while logical paths have one:
    // "b.md" is looked up as "/b.md".
    const std::string path = "/" + std::string(request.path_param("file").value_or(""));
    const auto post = engine.index()->find_by_path(path);
    if (!post) return Response::text(404, "Not Found: " + path);
    // A post without a URL gets an empty "url_path" instead of an error.
    const std::string url = engine.index()->get_post_url(post->logical_path).value_or("");
    // The record is written as text and parsed back to get an object that "url_path" can be added
    // to.
    auto record = base::json::parse(domain::to_json_text(*post));
    if (!record || !record->is_object()) {
        return Response::text(500,
                              "serialize error: " + (record ? std::string("not an object") : record.error().message()));
    }
    // Replaces a "url_path" the record may already hold, so the index's URL wins.
    record->as_object().insert_or_assign("url_path", base::json::Value(url));
    return Response::text(200, base::json::to_string_pretty(*record), "application/json; charset=utf-8");
}

Response fallback_answer(const engine::PublishEngine& engine, const Request& request) {
    // Copied out, so the text stays valid should the site be replaced during the request.
    const std::string base_prefix = engine.site()->base_prefix;
    const std::string& uri = request.head.target;
    base::log::info(kTarget, "fallback main router, uri: {}, base_prefix: {}", uri, base_prefix);
    const std::string_view path = request.head.path();
    // With the prefix "/docs", "/" goes to "/docs/index.html". The test looks at the path, while
    // the 404 below quotes the whole target with its query.
    if (path.empty() || path == "/") {
        Response r = Response::empty(307);
        r.headers.set("location", base_prefix + "/index.html");
        return r;
    }
    return Response::text(404, "Not Found: " + uri);
}

// A handler of the engine's management routes.
template <Response (*Answer)(const engine::PublishEngine&, const Request&)>
std::shared_ptr<base::http::Handler> engine_route(std::shared_ptr<engine::PublishEngine> engine) {
    // The captured pointer shares ownership, so the engine lives at least as long as the handler.
    return base::http::answer_with([engine = std::move(engine)](const Request& r) { return Answer(*engine, r); });
}

// The handler owns copies of both texts, so the view given as `content_type` may end after this
// call.
std::shared_ptr<base::http::Handler> fixed_text(std::string text, std::string_view content_type) {
    return base::http::answer_with([text = std::move(text), type = std::string(content_type)](const Request&) {
        return Response::text(200, text, type);
    });
}

}  // namespace

std::vector<std::pair<std::string, std::string>> fetch_posts_pairs(const engine::PublishEngine& engine, bool by_url) {
    // A local list, so sorting it leaves the index as it is.
    auto pairs = engine.index()->path_url_pairs();
    if (by_url) {
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    } else {
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    return pairs;
}

// The version, the index page and the build information are turned into text once, here, and do
// not follow later changes. The engine's other routes query it on each request.
PreviewHandlers PreviewHandlers::from_engine(std::shared_ptr<engine::PublishEngine> engine,
                                             base::async::Runtime& runtime, std::string version,
                                             render::page_http::RenderPlace pages) {
    constexpr std::string_view plain = "text/plain; charset=utf-8";
    PreviewHandlers h;
    // The flag tells the two page views apart: false is for the route of the site root, true for
    // the route that captures "{*file}".
    h.page_view_index = tpls::i18n::lang_middleware(render::page_http::page_view(engine, runtime, false, pages));
    h.page_view = tpls::i18n::lang_middleware(render::page_http::page_view(engine, runtime, true, pages));
    h.vantle_index_ctrl = fixed_text(management_pages::vantle_index_html(), kHtml);
    h.api_posts_ctrl = engine_route<api_posts>(engine);
    h.post_list_ctrl = engine_route<post_list>(engine);
    h.file_meta_ctrl = engine_route<file_meta>(engine);
    h.not_found_or_index = engine_route<fallback_answer>(engine);
    h.version = fixed_text(std::move(version), plain);
    h.build_info =
        fixed_text(management_pages::build_info_text(quillo_build::kReleaseVersion, quillo_build::kCommitHash,
                                                     quillo_build::kBuildTimestamp),
                   plain);
    h.ping_handler = fixed_text("PONG", plain);
    return h;
}

}  // namespace vantle_publish_core::preview_http
