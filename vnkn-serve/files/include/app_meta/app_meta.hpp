#pragma once
// The build metadata answered bare by GET /api/meta.

#include <cstdint>
#include <string>
#include <type_traits>

#include "base/json/form.hpp"

namespace vnkn_serve::build_meta {

struct AppMetaOut {
    std::string version;
    std::uint32_t build_number = 0;
};

// This build's version and build number.
AppMetaOut app_meta_out();

const base::json::form::Record<AppMetaOut>& form_record(std::type_identity<AppMetaOut>);

}  // namespace vnkn_serve::build_meta
