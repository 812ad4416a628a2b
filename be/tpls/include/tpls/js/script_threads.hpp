#pragma once
// A few dedicated threads, each owning one script engine context, that run scripts in a fresh
// global per call: the caller hands its call over and waits. Promise jobs a script queues are
// never run and are dropped with the call; nothing of one call survives into the next.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "base/json/value.hpp"

namespace tpls::js {

struct ScriptLimits {
    // Running time of one call; past it the script is stopped.
    std::chrono::milliseconds time{10'000};
    // Garbage-collected heap of one thread's context.
    std::uint64_t heap_bytes = 256ull << 20;
};

struct FreshScript {
    std::string source;
    // The name stack traces show.
    std::string file_name;
    // Set as the global `args` (converted by the bridge).
    base::json::Value args;
};

struct ScriptFailure {
    enum class Kind {
        // No engine context or no global could be made; `text` is the engine's message.
        Runtime,
        Context,
        // `args` could not be converted or set; `text` is the bridge's or engine's message.
        PassArguments,
        // The script threw, did not parse, gave a value the bridge rejects, or met a limit;
        // `text` is the failure text (see engine.hpp).
        Execute,
    };
    Kind kind;
    std::string text;
    // When a limit stopped the script: "script time limit of {} ms exceeded" or
    // "script heap limit of {} bytes exceeded".
    std::optional<std::string> limit;
};

using ScriptResult = std::expected<base::json::Value, ScriptFailure>;

class ScriptThreads {
public:
    // `count` threads, started on the first call.
    ScriptThreads(std::size_t count, ScriptLimits limits);
    ~ScriptThreads();
    ScriptThreads(const ScriptThreads&) = delete;
    ScriptThreads& operator=(const ScriptThreads&) = delete;

    // Runs the script on a free thread and waits for it. The completion value is converted
    // with undefined elements and members as null.
    ScriptResult run_fresh(const FreshScript& script);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The process's script threads: one per processor the process may use, with the default limits,
// made on first use.
ScriptThreads& shared_script_threads();

}  // namespace tpls::js
