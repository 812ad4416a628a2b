/*
 * Delivers the fully rendered form of one post, from a cache where possible. The post is looked up
 * first, since the cache key is built from its path, its content stamps and the arguments that
 * shape the output. A hit returns the shared detail after ensuring its media; a miss renders
 * through the extensions, counts and logs the render, and stores the result.
 */
#include "vantle_publish_core/render/vexa_funcs/post_detail.hpp"

#include "base/log/log.hpp"
#include "render/vexa_funcs/post_lookup.hpp"
#include "vantle_publish_core/render/content_resources_materialize.hpp"
#include "vantle_publish_core/render/page_reads.hpp"
#include "vantle_publish_core/render/vexa_funcs/theme_api_site.hpp"

namespace vantle_publish_core::render::vexa_funcs {

namespace {

// A missing argument and one of another type both give an empty string.
std::string string_arg(const ::vexa::Args& args, std::string_view name) {
    const base::json::Value* value = args.get(name);
    return value && value->is_string() ? value->as_string() : std::string();
}

}  // namespace

post_fetch_cache::PostDetailCacheKey build_cache_key(const domain::PostItem& post, const ::vexa::Args& args,
                                                     const render::vexa_funcs::ThemeApiSite& engine) {
    post_fetch_cache::PostDetailCacheKey key;
    key.path = post.logical_path;
    key.with_detail = true;
    key.exclude_tags = string_arg(args, "exclude_tags");
    const base::json::Value* lazy = args.get("lazy_img");
    // An explicit boolean wins over the site's setting; a value of another type is ignored.
    key.lazy_img = lazy && lazy->is_bool() ? lazy->as_bool() : engine.site()->lazy_img;
    key.lang = string_arg(args, "__lang");
    if (key.lang.empty()) {
        key.lang = engine.build_materialize_opts(std::nullopt).lang;
    }
    // With both stamps at zero the content state counts as unknown, and updated_at takes the place
    // of the time. So mtime 0, size 0 and updated_at 500 give a content_mtime of 500, while mtime
    // 0 with size 12 keeps 0.
    const bool unknown_content = post.content_mtime_ns == 0 && post.content_size == 0;
    key.content_mtime = unknown_content ? post.updated_at : post.content_mtime_ns;
    key.content_size = post.content_size;
    key.config_generation = engine.config_generation();
    return key;
}

::vexa::Result<std::shared_ptr<const doc_ir::CachedPostDetail>> fetch_post_detail(
    const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine, const ::vexa::Args& args) {
    auto post = fetch_post_core(engine, args);
    if (!post) {
        return std::unexpected(::vexa::Error::from_base(post.error()));
    }
    if (!*post) {
        return nullptr;
    }
    const domain::PostItem& item = **post;
    auto* reads = page_reads(args);
    // Told before the cache is asked, so that a hit records the read of the post as well.
    if (reads) reads->read_post(*post);
    const ::vexa::Args copied = args;
    if (auto hit = engine->post_detail_cache().get(build_cache_key(item, copied, *engine))) {
        // What else the kept detail's own render read (cards, macros) was told to that render.
        if (reads && !(*hit)->reads_told) reads->unlogged("post_detail");
        base::log::event(base::log::Level::Debug, log_target, "post_fetch_cache hit",
                         {{"path", item.logical_path}, {"with_detail", true}});
        // No render runs on a hit, so the media has to be ensured here.
        content_resources::ensure_post_media_in_dist(*engine, item.logical_path, item.content_resources);
        return *hit;
    }
    auto extensions = engine->extensions();
    if (!extensions) {
        return std::unexpected(::vexa::Error::from_base(extensions.error()));
    }
    const bool told_before = reads && reads->all_told();
    auto detail = (*extensions)->serialize_post_for_vexa(engine, *post, true, copied);
    if (!detail) {
        return std::unexpected(std::move(detail.error()));
    }
    engine->count_full_render();
    base::log::event(base::log::Level::Info, "post_detail", "post_detail full content render",
                     {{"request_id", string_arg(copied, "__request_id")},
                      {"page_url", string_arg(copied, "__page_url")},
                      {"logical_path", item.logical_path},
                      {"full_render_count", engine->full_render_count()}});
    // An empty render result is passed on as null and not cached, so the next call renders again.
    if (!*detail) {
        return nullptr;
    }
    auto made = doc_ir::CachedPostDetail::from_json(std::move(**detail));
    // True only if the reads were all told both before and after the render. Without a reads
    // object told_before is false, so the right side is not evaluated and the null pointer is not
    // used.
    made.reads_told = told_before && reads->all_told();
    auto cached = std::make_shared<const doc_ir::CachedPostDetail>(std::move(made));
    engine->post_detail_cache().insert(build_cache_key(item, copied, *engine), cached);
    return cached;
}

}  // namespace vantle_publish_core::render::vexa_funcs
