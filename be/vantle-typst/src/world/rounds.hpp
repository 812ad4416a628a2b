#pragma once
// Compiling a world's file set, looking up what the engine reports missing and trying again.

#include "base/err/error.hpp"
#include "vantle_typst/engine.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantle_typst::world::detail {

// The bytes for a path (engine form) outside packages, none when the world has no such file.
using Lookup = std::function<std::optional<std::string>(std::string_view path)>;

// `job` with "main.typ", the built-in assets, the mitex package of the cache folder and the
// files of the source's image paths; a missing file reported by the engine is looked up and the
// job sent again (at most MAX_LOOKUP_ROUNDS times). A missing mitex package gives
// "mitex package: …".
base::Result<engine::CompileOutcome> compile_in_rounds(engine::Engine& engine, engine::CompileJob job,
                                                       const std::string& source,
                                                       const std::filesystem::path& cache_dir, const Lookup& lookup);

}  // namespace vantle_typst::world::detail
