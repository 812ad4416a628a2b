#pragma once
// page_query: a query string from the page's query parameters ("__qs") and the call's own
// arguments, which replace parameters of the same name.

#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa_query {

class FuncPageQuery final : public ::vexa::Function {
public:
    ::vexa::Result<base::json::Value> call(const ::vexa::Args& args) const override;
    bool is_safe() const override { return true; }
};

}  // namespace vantle_publish_core::render::vexa_query
