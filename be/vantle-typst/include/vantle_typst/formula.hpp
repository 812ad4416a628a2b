#pragma once
// Formula batches: LaTeX formulas to SVG markup or image data URIs, many at a time, through one
// conversion and one compilation of the typesetting worker (one compilation per formula when the
// batch does not compile).

#include "vantle_typst/engine.hpp"
#include "vantle_typst/packages.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantle_typst::render {

struct FormulaRequest {
    std::string latex;  // without "$" delimiters
    std::uint64_t key = 0;
    bool inline_ = false;
};

enum class FormulaOutput : std::uint8_t { Svg, SvgDataUri, PngDataUri };

struct RenderOptions {
    std::optional<unsigned> font_size{};
    std::filesystem::path cache_dir{};  // package cache root
    float png_scale = 2.0f;
    bool embed_latex = false;
    FormulaOutput output = FormulaOutput::Svg;
    // Where packages come from when the cache lacks them.
    packages::RegistrySettings registry{};
    // Each compilation of a single formula (after a failed batch) may take this long.
    std::chrono::milliseconds formula_timeout{5'000};
    // Single compilations stop once the whole batch has taken this long.
    std::chrono::milliseconds batch_budget{60'000};
    // The note the formulas are of, named in the warning that the math package is missing.
    std::string note{};
    // Shared by the batches of one export: once a batch has warned that the math package is
    // missing, the others say nothing more. Without one, every such batch warns.
    std::shared_ptr<std::atomic_flag> package_missing_told{};

    // No font size, the default cache folder, PNG at 2 pixels per point, SVG without LaTeX.
    static RenderOptions default_cache();
};

// Compiles a Typst source with the mitex package (fetched into the cache when missing); a failed
// compilation gives "Typst compilation error: …", a missing package "mitex package: …".
base::Result<engine::CompileOutcome> compile_typst_source(engine::Engine& engine, const std::string& source,
                                                          const RenderOptions& options,
                                                          std::optional<std::chrono::milliseconds> timeout = {});

}  // namespace vantle_typst::render

namespace vantle_typst::formula {

// Key to result text; formulas that fail are left out (and logged). Never fails.
std::unordered_map<std::uint64_t, std::string> render_formulas_batch(
    engine::Engine& engine, const std::vector<render::FormulaRequest>& requests, const render::RenderOptions& options);

}  // namespace vantle_typst::formula
