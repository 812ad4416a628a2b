#pragma once
// Template functions over the manifests of a loaded template set: "asset", "assets_prefix"
// and "imgsrc". Each is safe and holds a shared handle to the set's context.

#include <memory>
#include <optional>
#include <string>

#include "tpls/shared_context.hpp"
#include "vexa/vexa.hpp"

namespace tpls::vexa {

using SharedContextHandle = std::shared_ptr<const shared_context::SharedContext>;

struct AssetsArgs {
    std::string section;
    std::string type;
    std::optional<std::string> cdn;
};

// The tags of the asset manifest's entry point `section` for `type` ("js" or "css").
::vexa::Result<std::string> assets_html(const shared_context::SharedContext& context, const AssetsArgs& args);

class FuncAssets final : public ::vexa::Function {
public:
    explicit FuncAssets(SharedContextHandle context) : context_(std::move(context)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    SharedContextHandle context_;
};

class FuncAssetsPrefix final : public ::vexa::Function {
public:
    explicit FuncAssetsPrefix(SharedContextHandle context) : context_(std::move(context)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    SharedContextHandle context_;
};

class FuncImgSrc final : public ::vexa::Function {
public:
    explicit FuncImgSrc(SharedContextHandle context) : context_(std::move(context)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    SharedContextHandle context_;
};

}  // namespace tpls::vexa
