#pragma once
// The per-request page context that templates see as "__" variables and render scripts as page
// data, and the view of a post that pages, listings and file metadata share.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vexa/context.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::context {

// A post as pages, listings and file metadata show it: its fields ("path" is its logical path)
// and the URL the caller found for it.
struct PostView : domain::PostFields {
    std::string url_path;

    // A deep copy of the post's fields with the URL the caller found for it.
    static PostView from_post(const domain::PostItem& post, std::string url_path);
    friend bool operator==(const PostView&, const PostView&) = default;
};

// The sixteen keys; "template", "prev_id" and "next_id" only when present.
base::json::Value to_json_value(const PostView& view);

// A post's view with its template value made once, shared by every page that shows the post.
struct PostRecord {
    PostView view;
    std::shared_ptr<const base::json::Value> value;

    explicit PostRecord(PostView view);
    static std::shared_ptr<const PostRecord> make(PostView view);
};

struct PageContext {
    // The materialised site configuration, an object shared with every render of the request.
    std::shared_ptr<const base::json::Value> config;
    std::optional<std::string> host;
    bool env_is_preview = false;
    std::string theme_version;
    std::string theme_name;
    std::string vantle_publish_version;
    std::string page_path;
    std::string page_path_base;
    std::string lang;
    std::shared_ptr<const PostRecord> post;
    std::optional<std::vector<domain::BreadcrumbItem>> breadcrumbs;
    base::json::Object qs;
    std::string tpl_path;
    std::string request_id;
    std::string page_url;

    explicit PageContext(base::json::Object config);
    // `config` holds an object.
    explicit PageContext(std::shared_ptr<const base::json::Value> config) : config(std::move(config)) {}
};

// Every field under "__" and its name; "__request_id" and "__page_url" only when not empty.
::vexa::Context to_vexa_context(const PageContext& page);
// The same entries without the prefix, for a render script.
base::json::Object into_page_data(PageContext&& page);

// With a script renderer: gives the page a request id when it has none and caches its page data
// (with "request_id") in the renderer under that id; the id, or nothing without a renderer.
std::optional<std::string> seed_js_render_context(PageContext& page, const render::RenderSite& engine);

// "/docs/index.html" → "/docs/", ".html" and "/" endings unchanged, anything else + "/".
std::string display_page_url(std::string_view page_path);
// The last segment cut before its first ".": "/docs/a.b.html" → "/docs/a".
std::string page_path_base(std::string_view page_path);

}  // namespace vantle_publish_core::render::context
