#include "tpls/vexa/shared_vexa.hpp"

namespace tpls::vexa {

void SharedVexa::init(::vexa::Vexa engine, std::shared_ptr<const shared_context::SharedContext> shared_context) {
    live_->store(std::make_shared<const ::vexa::Vexa>(std::move(engine)));
    shared_context_ = std::move(shared_context);
}

base::Result<void> SharedVexa::extend(::vexa::Vexa engine) { return merge(std::move(engine), MergeMode::Extend); }

base::Result<void> SharedVexa::overwrite(::vexa::Vexa engine) { return merge(std::move(engine), MergeMode::Overwrite); }

base::Result<void> SharedVexa::merge(::vexa::Vexa engine, MergeMode requested) {
    extension_ = std::move(engine);
    if (!merge_mode_) merge_mode_ = requested;
    std::shared_ptr<const ::vexa::Vexa> current = live_->load();
    if (!current) return {};
    ::vexa::Vexa merged = *merge_mode_ == MergeMode::Overwrite ? *extension_ : *current;
    const ::vexa::Vexa& other = *merge_mode_ == MergeMode::Overwrite ? *current : *extension_;
    if (auto ok = merged.extend(other); !ok) return std::unexpected(ok.error().to_base());
    live_->store(std::make_shared<const ::vexa::Vexa>(std::move(merged)));
    return {};
}

base::Result<std::shared_ptr<const ::vexa::Vexa>> SharedVexa::try_vexa() const {
    auto current = live_->load();
    if (!current) return base::err::fail("templates not initialize");
    return current;
}

}  // namespace tpls::vexa
