#pragma once
// Theme functions over one post named by id, path or wiki link: its metadata (post_meta),
// whether it exists (has_post) and its fully rendered detail (post_detail).

#include <memory>
#include <optional>

#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa_funcs {
class ThemeApiSite;
}

namespace vantle_publish_core::render::vexa_funcs {

// The post as template JSON: with `full` its cached detail, else its view without content;
// nothing when no post matches.
::vexa::Result<std::optional<base::json::Value>> fetch_post_json(
    const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine, const ::vexa::Args& args, bool full);

class FuncPostMeta final : public ::vexa::Function {
public:
    explicit FuncPostMeta(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

class FuncPostExist final : public ::vexa::Function {
public:
    explicit FuncPostExist(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

class FuncPostDetail final : public ::vexa::Function {
public:
    explicit FuncPostDetail(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    // The kept detail itself, shared with the post-detail cache instead of copied.
    ::vexa::Result<std::shared_ptr<const base::json::Value>> call_shared(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }
    // The post it shows goes to the render's page reads (`render::PageReads`); a detail kept from
    // an earlier render, or one whose content holds cards or macros, leaves them untold.
    bool logs_reads() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

}  // namespace vantle_publish_core::render::vexa_funcs
