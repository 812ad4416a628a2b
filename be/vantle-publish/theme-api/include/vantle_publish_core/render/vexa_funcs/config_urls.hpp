#pragma once
// Theme functions for the site configuration of the page and the site's URL prefixes.

#include <memory>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa_funcs {
class ThemeApiSite;
}

namespace vantle_publish_core::render::vexa_funcs {

// The value under "key" in "__config": a member by its exact name, or a JSON Pointer when the
// key holds "/". nullptr when nothing is there (a stored null is found).
base::Result<const base::json::Value*> get_local_cfg(const ::vexa::Args& args);

// config(key, default): the value, else the default, else an error.
class FuncLocalCfg final : public ::vexa::Function {
public:
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }
};

// has_config(key)
class FuncLocalCfgExist final : public ::vexa::Function {
public:
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }
};

// base_url(url): the base prefix, or "~/..." rooted at it.
class FuncBaseUrl final : public ::vexa::Function {
public:
    explicit FuncBaseUrl(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

// asset_base_url(url): the asset prefix without its trailing "/", or "~/..." rooted at it.
class FuncAssetBaseUrl final : public ::vexa::Function {
public:
    explicit FuncAssetBaseUrl(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

}  // namespace vantle_publish_core::render::vexa_funcs
