#pragma once
// A peer program that prints one JSON object: run without a shell, its answer parsed; nothing
// when it cannot start, fails or prints something else.

#include <optional>
#include <string>
#include <vector>

#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "base/proc/proc.hpp"

namespace bench_support {

inline std::optional<base::json::Value> peer_json(const std::vector<std::string>& argv) {
    auto done = base::proc::run(base::proc::Command{.argv = argv});
    if (!done || !done->success()) return std::nullopt;
    auto parsed = base::json::parse(done->out);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace bench_support
