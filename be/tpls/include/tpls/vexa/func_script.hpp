#pragma once
// The template function `script`: runs a piece of JavaScript in a fresh engine global and gives
// its completion value as JSON. The other arguments of the call are the script's global `args`.

#include <memory>

#include "tpls/shared_context.hpp"
#include "vexa/vexa.hpp"

namespace tpls::js {
class ScriptThreads;
}

namespace tpls::vexa {

class FuncScript final : public ::vexa::Function {
public:
    // Runs on the process's script threads.
    explicit FuncScript(std::shared_ptr<const shared_context::SharedContext> context);
    // Runs on `threads`, which must outlive the function.
    FuncScript(std::shared_ptr<const shared_context::SharedContext> context, js::ScriptThreads& threads);

    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::shared_ptr<const shared_context::SharedContext> context_;
    js::ScriptThreads* threads_;
};

}  // namespace tpls::vexa
