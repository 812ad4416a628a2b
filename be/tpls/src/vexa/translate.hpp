#pragma once
// The translation function `t`: a key ("text", else the unnamed first argument) in the
// language of "__lang" ("default" without one), or the key itself.

#include "tpls/vexa/asset_functions.hpp"
#include "vexa/vexa.hpp"

namespace tpls::vexa {

class FuncTranslate final : public ::vexa::Function {
public:
    explicit FuncTranslate(SharedContextHandle context) : context_(std::move(context)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    SharedContextHandle context_;
};

}  // namespace tpls::vexa
