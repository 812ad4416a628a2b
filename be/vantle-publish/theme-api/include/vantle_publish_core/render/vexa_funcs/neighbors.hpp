#pragma once
// post_neighbors(id, ...query): the ids of the posts before and after a post in a listing's
// order, over the whole listing.

#include <memory>

#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa_funcs {
class ThemeApiSite;
}

namespace vantle_publish_core::render::vexa_funcs {

// {"next_id": id or null, "prev_id": id or null}
class FuncPostNeighbors final : public ::vexa::Function {
public:
    explicit FuncPostNeighbors(std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine) : engine_(std::move(engine)) {}
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }

private:
    std::weak_ptr<render::vexa_funcs::ThemeApiSite> engine_;
};

}  // namespace vantle_publish_core::render::vexa_funcs
