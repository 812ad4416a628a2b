#pragma once
// Server-side math: the formula placeholders of a rendered post typeset into SVG markup by the
// formula renderer of the typesetting side, all misses of one post in one batch, outputs kept in
// a bounded cache keyed by what determines them. A formula without output keeps its placeholder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/cache/cache.hpp"
#include "base/html/dom.hpp"
#include "base/json/value.hpp"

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
};

// The formula renderer, handed in by the publish runtime: request key to output text; formulas
// that fail are left out.
using FormulaRenderer = std::function<std::unordered_map<std::uint64_t, std::string>(
    const std::vector<FormulaRequest>&, const RenderOptions&)>;

// `math_render.server` of the site configuration is the boolean true.
bool is_server_math_render_enabled(const base::json::Value& config);
// `math_render.font_size` when it is a whole non-negative number.
std::optional<std::uint64_t> configured_font_size(const base::json::Value& config);

// SipHash-1-3 (zero keys) of the trimmed LaTeX and 0xFF, the display flag, the font size's
// presence and value, the output form's ordinal and the PNG scale's bits, little-endian.
std::uint64_t formula_key(std::string_view latex, bool display, std::optional<std::uint64_t> font_size,
                          FormulaOutput output, float png_scale);

// One of the element's class tokens is "math-display".
bool is_display_math(const base::html::Dom& dom, base::html::NodeId element);

// The LaTeX on one line: lines trimmed, empty ones dropped, the rest joined by one space.
std::string latex_attr_value(std::string_view latex);

// Writes one output: class "math-svg math-inline" (a display formula becomes a `div` with class
// "math-svg math-display"), `data-latex`, and the output parsed as the element's children.
void apply_math_output(base::html::Dom& dom, base::html::NodeId element, std::string_view latex, bool display,
                       std::string_view output);

class MathSvgEngine {
public:
    static constexpr std::size_t kCacheEntries = 4096;

    // SVG output with the work folder's "__vantle/cache" as package cache; without a renderer
    // every formula keeps its placeholder.
    MathSvgEngine(const std::filesystem::path& work_dir, FormulaRenderer renderer);

    const RenderOptions& options() const { return options_; }

    // Rewrites every formula placeholder of the document: cached outputs at once, the misses in
    // one renderer call.
    void process_doc_math_with(base::html::Dom& dom, std::optional<std::uint64_t> font_size, FormulaOutput output);

private:
    RenderOptions options_;
    FormulaRenderer renderer_;
    base::cache::Cache<std::uint64_t, std::string> cache_;
};

}  // namespace vantle_publish_core::render::math_svg
