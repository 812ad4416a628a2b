#pragma once
// A template-engine holder for `Engine::set_tpls` that always hands out the same engine.

#include <memory>

#include "base/err/error.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::test {

struct VexaHolder {
    std::shared_ptr<const ::vexa::Vexa> vexa;
    base::Result<std::shared_ptr<const ::vexa::Vexa>> try_vexa() const { return vexa; }
};

}  // namespace vantle_publish_core::test
