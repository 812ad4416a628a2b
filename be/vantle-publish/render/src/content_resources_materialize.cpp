/*
 * Turns the resource references of a post into records that carry a public URL and, where known,
 * the pixel size. External sources pass through; the others go through the media step, which is
 * given the post's path along with the source. Failures are logged and never reach the caller as
 * errors.
 */
#include "vantle_publish_core/render/content_resources_materialize.hpp"

#include "base/log/log.hpp"
#include "vantle_publish_core/content_resources.hpp"
#include "vantle_publish_core/render/media.hpp"

namespace vantle_publish_core::content_resources {

namespace {

constexpr std::string_view kTarget = "vantle_publish_core::content_resources";

// A plain prefix test, case-sensitive: "//host/a.png" is external, while "/a.png" and "a.png" go
// to the media step.
bool is_external(std::string_view src) {
    return src.starts_with("//") || src.starts_with("http://") || src.starts_with("https://") ||
           src.starts_with("mailto:");
}

}  // namespace

ContentResource materialize_one(const render::RenderSite& engine, std::string_view post_path,
                                const ContentResourceRef& ref) {
    // The source also stands in as the URL, so the early returns below still hand back a usable
    // record.
    ContentResource out{ref.kind,  ref.src,      ref.via,      ref.src,     ref.alt,
                        ref.title, std::nullopt, std::nullopt, std::nullopt};
    if (is_external(ref.src)) {
        out.external = true;
        return out;
    }
    auto dist = render::media::media_dist(engine, ref.src, post_path);
    if (!dist) {
        base::log::event(base::log::Level::Warn, kTarget,
                         "materialize content resource failed: " + dist.error().display_chain(),
                         {{"post", post_path}, {"src", ref.src}});
        return out;
    }
    out.url = std::move(dist->public_url);
    // Width and height are set together or both stay empty.
    if (dist->size) {
        out.width = dist->size->width;
        out.height = dist->size->height;
    }
    return out;
}

// Run for the media step's effect alone: the records are dropped. The count rises for failed and
// external references too, so it equals the number of references.
void ensure_post_media_in_dist(const render::RenderSite& engine, std::string_view post_path,
                               const std::vector<ContentResourceRef>& refs) {
    if (refs.empty()) return;
    std::size_t materialized = 0;
    for (const auto& ref : refs) {
        materialize_one(engine, post_path, ref);
        ++materialized;
    }
    base::log::event(base::log::Level::Trace, kTarget, "ensure_post_media_in_dist",
                     {{"path", post_path}, {"refs", refs.size()}, {"materialized", materialized}});
}

}  // namespace vantle_publish_core::content_resources
