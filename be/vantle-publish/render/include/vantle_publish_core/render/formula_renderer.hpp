#pragma once
// The formula renderer of the typesetting side as the publishing core sees it: LaTeX formulas in,
// one output text per formula that succeeded. The service hands its renderer to each publishing
// engine.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantle_publish_core::render::math_svg {

struct FormulaRequest {
    std::string latex;
    std::uint64_t key = 0;
    bool inline_ = true;
};

enum class FormulaOutput : std::uint8_t { Svg, SvgDataUri, PngDataUri };

// The output form's name in log fields ("Svg", "SvgDataUri", "PngDataUri").
std::string_view output_name(FormulaOutput output);

struct RenderOptions {
    std::optional<std::uint64_t> font_size{};  // points; none: the renderer's own
    std::filesystem::path cache_dir{};         // the renderer's package cache
    float png_scale = 2.0f;
    bool embed_latex = false;
    FormulaOutput output = FormulaOutput::Svg;
    std::string note{};  // the post path of the formulas' document, for log lines
};

// The formula renderer, handed in by the publish runtime: request key to output text; formulas
// that fail are left out.
using FormulaRenderer = std::function<std::unordered_map<std::uint64_t, std::string>(const std::vector<FormulaRequest>&,
                                                                                     const RenderOptions&)>;

}  // namespace vantle_publish_core::render::math_svg
