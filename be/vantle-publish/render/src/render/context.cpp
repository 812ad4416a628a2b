/*
 * Gives page data the two shapes its renderers read: template variables prefixed with "__" and a
 * plain JSON object for scripts. Both are filled by one walk over the fields, so a field added
 * there reaches both. The JSON of the configuration and of the post is built once and shared with
 * template contexts, while the script form copies it. For scripts the object is stored in the
 * renderer's context cache under the request id, and that id is handed back.
 */
#include "vantle_publish_core/render/context.hpp"

#include "base/utils/utils.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::context {
namespace {

using base::json::Array;
using base::json::Object;
using base::json::Value;

Value strings(const std::vector<std::string>& items) {
    Array out;
    out.reserve(items.size());
    for (const auto& s : items) out.emplace_back(s);
    return out;
}

// A missing value leaves the key out instead of writing null.
void put_optional(Object& o, std::string_view key, const std::optional<std::string>& value) {
    if (value) o.insert_or_assign(std::string(key), *value);
}

Value crumbs(const std::vector<domain::BreadcrumbItem>& items) {
    Array out;
    out.reserve(items.size());
    for (const auto& i : items) {
        out.emplace_back(Object{{"is_first", i.is_first}, {"is_last", i.is_last}, {"title", i.title}, {"url", i.url}});
    }
    return out;
}

// Each field once, as (name, value), in declaration order.
template <class Put, class PutShared>
void for_each_field(const PageContext& page, Put&& put, PutShared&& put_shared) {
    put("host", page.host ? Value(*page.host) : Value());
    put("env_is_preview", Value(page.env_is_preview));
    put("theme_version", Value(page.theme_version));
    put("theme_name", Value(page.theme_name));
    put("vantle_publish_version", Value(page.vantle_publish_version));
    put("page_path", Value(page.page_path));
    put("page_path_base", Value(page.page_path_base));
    put("lang", Value(page.lang));
    // The post goes through its own callback so that a template context can share the ready JSON
    // instead of copying it. Without a post the key is still there, as null.
    if (page.post) {
        put_shared("post", page.post->value);
    } else {
        put("post", Value());
    }
    put("breadcrumbs", page.breadcrumbs ? crumbs(*page.breadcrumbs) : Value());
    put("qs", Value(page.qs));
    put("tpl_path", Value(page.tpl_path));
    // These two are left out when empty, unlike the fields above. For templates to see an id made
    // by seed_js_render_context, that call must come before to_vexa_context.
    if (!page.request_id.empty()) put("request_id", Value(page.request_id));
    if (!page.page_url.empty()) put("page_url", Value(page.page_url));
}

}  // namespace

// The cast copies just the PostFields part of the post; the URL path comes from the caller.
PostView PostView::from_post(const domain::PostItem& post, std::string url_path) {
    return {static_cast<const domain::PostFields&>(post), std::move(url_path)};
}

// Some keys differ from the member names: logical_path is written as "path" and template_ as
// "template".
Value to_json_value(const PostView& v) {
    Object o{{"id", v.id},
             {"title", v.title},
             {"meta", v.meta},
             {"dir", v.dir},
             {"path", v.logical_path},
             {"url_path", v.url_path},
             {"slug", v.slug},
             {"summary", v.summary},
             {"created_at", v.created_at},
             {"updated_at", v.updated_at},
             {"draft", v.draft},
             {"tags", strings(v.tags)},
             {"weight", v.weight}};
    put_optional(o, "template", v.template_);
    put_optional(o, "prev_id", v.prev_id);
    put_optional(o, "next_id", v.next_id);
    return o;
}

// The JSON is built from this->view, since the parameter of the same name has been moved from by
// then. This relies on view being declared before value. The JSON is a snapshot and does not
// follow later changes.
PostRecord::PostRecord(PostView view)
    : view(std::move(view)), value(std::make_shared<const Value>(to_json_value(this->view))) {}

std::shared_ptr<const PostRecord> PostRecord::make(PostView view) {
    return std::make_shared<const PostRecord>(std::move(view));
}

PageContext::PageContext(base::json::Object config) : config(std::make_shared<const Value>(std::move(config))) {}

::vexa::Context to_vexa_context(const PageContext& page) {
    ::vexa::Context out;
    // Shared, not copied, and set apart from the walk because for_each_field leaves the
    // configuration out.
    out.insert_shared("__config", page.config);
    for_each_field(
        page, [&](std::string_view name, Value value) { out.insert("__" + std::string(name), std::move(value)); },
        [&](std::string_view name, std::shared_ptr<const Value> value) {
            out.insert_shared("__" + std::string(name), std::move(value));
        });
    return out;
}

// Configuration and post are copied in full, so the returned object shares nothing with the page's
// snapshots.
Object into_page_data(PageContext&& page) {
    Object out;
    out.insert_or_assign("config", *page.config);
    const auto put = [&](std::string_view name, Value value) {
        out.insert_or_assign(std::string(name), std::move(value));
    };
    for_each_field(page, put,
                   [&](std::string_view name, const std::shared_ptr<const Value>& value) { put(name, *value); });
    return out;
}

std::optional<std::string> seed_js_render_context(PageContext& page, const render::RenderSite& engine) {
    // No script renderer is an ordinary case here: the result is empty and the page keeps its
    // request id as it was.
    const auto pool = engine.must_js_render();
    if (!pool) return std::nullopt;
    // An id already set is kept, so seeding the same page again stores under the same key.
    if (page.request_id.empty()) page.request_id = base::utils::qiro_nanoid();
    // Works on a copy of the page, as the caller goes on using the original.
    Object data = into_page_data(PageContext(page));
    data.insert_or_assign("request_id", page.request_id);
    (*pool)->context_cache()->insert(page.request_id, std::make_shared<const Object>(std::move(data)));
    return page.request_id;
}

// "/a/index.html" becomes "/a/" and "/index.html" becomes "/". "/a/b.html" and "/a/" stay as they
// are, "/a/b" gains a slash, and an empty path gives "/".
std::string display_page_url(std::string_view page_path) {
    constexpr std::string_view index = "/index.html";
    // This test must precede the one for ".html", which would also match and keep "index.html" in
    // the result.
    if (page_path.size() > 10 && page_path.ends_with(index)) {
        return std::string(page_path.substr(0, page_path.size() - index.size())) + "/";
    }
    if ((page_path.size() > 4 && page_path.ends_with(".html")) || page_path.ends_with('/'))
        return std::string(page_path);
    return std::string(page_path) + "/";
}

std::string page_path_base(std::string_view page_path) {
    const auto slash = page_path.rfind('/');
    // The search for a dot starts after the last slash, so dots in folder names do not count:
    // "/v1.2/post.html" gives "/v1.2/post".
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const auto dot = page_path.find('.', start);
    // Cuts at the first dot of the name, so "/a/b.tar.gz" gives "/a/b". Without a dot the position
    // is npos and the whole path is returned.
    return std::string(page_path.substr(0, dot));
}

}  // namespace vantle_publish_core::render::context
