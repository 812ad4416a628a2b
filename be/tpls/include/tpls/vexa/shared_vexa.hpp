#pragma once
// The live template engine: a base engine, optionally merged with an extension engine, published
// through an atomically swapped shared pointer that every clone of the holder shares.

#include <atomic>
#include <memory>
#include <optional>

#include "base/err/error.hpp"
#include "tpls/shared_context.hpp"
#include "tpls/text/custom_context.hpp"
#include "vexa/vexa.hpp"

namespace tpls::vexa {

enum class MergeMode { Extend, Overwrite };

class SharedVexa {
public:
    using Slot = std::atomic<std::shared_ptr<const ::vexa::Vexa>>;

    SharedVexa() : live_(std::make_shared<Slot>()) {}
    // Shares the slot and the context; copies the extension engine.
    SharedVexa(const SharedVexa&) = default;
    SharedVexa& operator=(const SharedVexa&) = default;
    SharedVexa(SharedVexa&&) noexcept = default;
    SharedVexa& operator=(SharedVexa&&) noexcept = default;

    // Installs the engine alone (a stored extension is not merged again).
    void init(::vexa::Vexa engine, std::shared_ptr<const shared_context::SharedContext> shared_context);
    // Store `engine` as the extension and merge it: the live engine's names win (extend) or the
    // extension's (overwrite). The first of the two fixes the mode for good; a failed merge
    // keeps the live engine.
    base::Result<void> extend(::vexa::Vexa engine);
    base::Result<void> overwrite(::vexa::Vexa engine);
    // One atomic load; "templates not initialize" before `init`.
    base::Result<std::shared_ptr<const ::vexa::Vexa>> try_vexa() const;

    const std::shared_ptr<const shared_context::SharedContext>& shared_context() const { return shared_context_; }
    std::optional<MergeMode> merge_mode() const { return merge_mode_; }

    std::optional<text::CustomContext> custom_context;

private:
    base::Result<void> merge(::vexa::Vexa engine, MergeMode requested);

    std::optional<::vexa::Vexa> extension_;
    std::shared_ptr<Slot> live_;
    std::shared_ptr<const shared_context::SharedContext> shared_context_;
    std::optional<MergeMode> merge_mode_;
};

}  // namespace tpls::vexa
