#pragma once
// Theme functions over the media posts refer to: one listing page with each post's resources
// (posts_resources) and the resources of one post (post_resources).

#include <memory>
#include <optional>
#include <vector>

#include "base/json/value.hpp"
#include "vantle_publish_core/content_resources.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa_funcs {
class ThemeApiSite;
}

namespace vantle_publish_core::render::vexa_funcs {

// The post's resources in stored order, placed in the site output; a non-empty `kinds` keeps
// only those kinds.
base::json::Value post_resources_json(const render::vexa_funcs::ThemeApiSite& engine, const domain::PostItem& post,
                                      const std::optional<std::vector<content_resources::ContentResourceKind>>& kinds);

// posts_resources(kinds, offset, limit, ...query): {"items": [{"post", "resources"}], "total": n}
class FuncPostsResources final : public ::vexa::Function {
public:
    explicit FuncPostsResources(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

// post_resources(id, path, kinds): {"items": [...], "total": n}, or null without such a post.
class FuncPostResources final : public ::vexa::Function {
public:
    explicit FuncPostResources(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

}  // namespace vantle_publish_core::render::vexa_funcs
