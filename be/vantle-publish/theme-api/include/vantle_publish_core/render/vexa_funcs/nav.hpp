#pragma once
// Theme functions over a navigation note named by `from_file`: the breadcrumb path of the current
// page (nav_path), the whole tree with that path (nav_tree), and the links before and after the
// page in reading order (nav_indicator).

#include <memory>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa_funcs {
class ThemeApiSite;
}

namespace vantle_publish_core::render::vexa_funcs {

// `from_file` trimmed, or the logical path its wiki link names.
base::Result<std::string> resolve_nav_from_file_logical_path(
    const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine, std::string_view from_file,
    const ::vexa::Args& args);

class FuncNavPath final : public ::vexa::Function {
public:
    explicit FuncNavPath(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

class FuncNavTree final : public ::vexa::Function {
public:
    explicit FuncNavTree(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

class FuncNavIndicator final : public ::vexa::Function {
public:
    explicit FuncNavIndicator(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

}  // namespace vantle_publish_core::render::vexa_funcs
