#pragma once
// What the theme functions share: the engine they were made for and their error lead-ins.

#include <memory>
#include <string>

#include "base/err/error.hpp"
#include "base/json/form.hpp"
#include "tpls/vexa/args.hpp"
#include "vantle_publish_core/render/vexa_funcs/theme_api_site.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa_funcs {

using EngineRef = std::weak_ptr<render::vexa_funcs::ThemeApiSite>;

// The engine, or an error once it has gone away.
inline ::vexa::Result<std::shared_ptr<render::vexa_funcs::ThemeApiSite>> lock_engine(const EngineRef& engine) {
    if (auto live = engine.lock()) return live;
    return ::vexa::fail(::vexa::Error("publishing engine is gone"));
}

// `lead` followed by the cause and its causes ("lead: cause: cause"), the cause kept as source.
inline ::vexa::Error lead_in(std::string lead, const base::Error& cause) {
    return ::vexa::Error::chain(std::move(lead) + cause.display_chain(), cause);
}
inline ::vexa::Error lead_in(std::string lead, const ::vexa::Error& cause) {
    return ::vexa::Error::chain(std::move(lead) + cause.display_chain(), cause);
}

// The reader's complaint about the arguments (logged with them) as a cause to wrap.
inline base::Error reader_error(const ::vexa::Args& args, const base::json::form::Failure& failure) {
    return base::Error(tpls::vexa::args_failure(args, failure).to_string());
}

}  // namespace vantle_publish_core::render::vexa_funcs
