#pragma once
// The formula renderer the DOCX walk hands all formulas of a note to, in one batch.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantle_docx::math {

struct FormulaRequest {
    std::string latex;
    std::uint64_t key = 0;
    bool inline_math = true;
};

// PNG data URIs at `png_scale` pixels per point, LaTeX not embedded.
struct FormulaRenderSettings {
    std::optional<std::filesystem::path> cache_dir;  // none: the renderer's default cache
    double png_scale = 2.0;
};

// Key to result text; keys without a result are left out.
using FormulaBatchRenderer = std::function<std::map<std::uint64_t, std::string>(
    const std::vector<FormulaRequest>&, const FormulaRenderSettings&)>;

}  // namespace vantle_docx::math
