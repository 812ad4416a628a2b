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
#include "base/err/error.hpp"
#include "base/html/dom.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/render/formula_renderer.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::math_svg {

// `math_render.server` of the site configuration is the boolean true.
bool is_server_math_render_enabled(const base::json::Object& config);
// `math_render.font_size` when it is a whole non-negative number.
std::optional<std::uint64_t> configured_font_size(const base::json::Object& config);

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
    // one renderer call, which is told the document's note (its post path) for its log lines.
    void process_doc_math_with(base::html::Dom& dom, std::optional<std::uint64_t> font_size, FormulaOutput output,
                               std::string_view note = {});

private:
    RenderOptions options_;
    FormulaRenderer renderer_;
    base::cache::Cache<std::uint64_t, std::string> cache_;
};

// The pipeline step: the font size from the site's materialised configuration, the engine's
// MathSvgEngine (made on first use over the site's work folder, its batches going to the engine's
// formula renderer); always succeeds. `note` is the post path of the document.
base::Result<void> process_math_svg_on_doc(base::html::Dom& dom, const render::RenderSite& engine,
                                           std::string_view note);

}  // namespace vantle_publish_core::render::math_svg
