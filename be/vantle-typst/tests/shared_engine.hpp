#pragma once
// One typesetting worker for the whole test program (its cold start is paid once). Tests skip
// only when node or the worker's node_modules are missing.

#include "vantle_typst/engine.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantle_typst::testing {

inline const std::optional<std::string>& engine_unavailable() {
    static const std::optional<std::string> reason = engine::unavailable_reason(engine::Settings::from_env());
    return reason;
}

inline engine::Engine& shared_engine() {
    static engine::Engine engine(engine::Settings::from_env());
    return engine;
}

}  // namespace vantle_typst::testing

#define SKIP_WITHOUT_TYPST_WORKER()                                                                      \
    do {                                                                                                 \
        if (const auto& reason = ::vantle_typst::testing::engine_unavailable()) GTEST_SKIP() << *reason; \
    } while (false)
