/*
 * Turns LaTeX formulas into SVG text or image data URIs, stored under the key of their request.
 * The requests are trimmed, normalised and converted to Typst math in one engine call, then set as
 * one document with a page per formula. If that shared compile fails or its page count is off, the
 * formulas are compiled singly, so that one bad formula costs only itself. A formula that fails is
 * missing from the result, not reported as an error.
 */
#include "vantle_typst/formula.hpp"

#include "base/log/log.hpp"
#include "base/text/base64.hpp"
#include "base/text/white_space.hpp"
#include "formula/formula_text.hpp"
#include "render/cache_dir.hpp"
#include "render/diag.hpp"
#include "vantle_typst/world.hpp"

#include <algorithm>

namespace vantle_typst::render {

RenderOptions RenderOptions::default_cache() {
    RenderOptions options;
    options.cache_dir = default_cache_dir();
    return options;
}

// The package comes first because the formula document imports it. Failures of the download, of
// the compile call and of the document itself come back as errors, so a caller holding a value has
// compiled pages.
base::Result<engine::CompileOutcome> compile_typst_source(engine::Engine& engine, const std::string& source,
                                                          const RenderOptions& options,
                                                          std::optional<std::chrono::milliseconds> timeout) {
    // The same constant goes into the import line of build_typst_batch_document, so the version
    // fetched is the version imported.
    const std::string version(formula::MITEX_VERSION);
    if (auto got = packages::download_typst_package_if_missing(options.cache_dir, "preview", "mitex", version,
                                                               options.registry);
        !got)
        return base::err::fail("mitex package: " + got.error().message());
    const world::SimpleWorld world(options.cache_dir, source);
    const auto format =
        options.output == FormulaOutput::PngDataUri ? engine::OutputFormat::Png : engine::OutputFormat::Svg;
    // Scales below 0.5 are raised to it: 0.1 gives 0.5, while 2 stays 2.
    auto out = world.compile(engine, format, std::max(options.png_scale, 0.5f), timeout);
    if (!out) return std::unexpected(out.error());
    if (!out->compiled)
        return std::unexpected(diag::typst_compile_error(out->errors, {{"main.typ", source}}, std::nullopt));
    return out;
}

}  // namespace vantle_typst::render

namespace vantle_typst::formula {

namespace {

constexpr std::string_view LOG_TARGET = "vantle_typst::math";
constexpr std::size_t LATEX_PREVIEW = 160, MATH_PREVIEW = 200;

// A formula whose conversion succeeded. Its index is also its page index in the batch, so the
// order must hold until the pages are read.
struct Entry {
    std::string math;
    std::uint64_t key;
    bool inline_;
    std::string latex;  // trimmed
};

// The LaTeX matters only to the two SVG forms; the PNG form carries the page bytes alone.
std::string encode_page(const std::string& page, const std::string& latex, const render::RenderOptions& options) {
    switch (options.output) {
        case render::FormulaOutput::Svg: return post_process_svg(page, latex, options.embed_latex);
        case render::FormulaOutput::SvgDataUri:
            return "data:image/svg+xml;base64," +
                   base::text::base64_encode(post_process_svg(page, latex, options.embed_latex));
        case render::FormulaOutput::PngDataUri: return "data:image/png;base64," + base::text::base64_encode(page);
    }
    return {};
}

}  // namespace

std::unordered_map<std::uint64_t, std::string> render_formulas_batch(
    engine::Engine& engine, const std::vector<render::FormulaRequest>& requests, const render::RenderOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    std::unordered_map<std::uint64_t, std::string> results;

    // These three vectors share an index: a request that is blank after trimming enters none of
    // them, so trimmed[i] and the i-th conversion belong to kept[i]. The pointers reach into
    // requests and copy nothing.
    std::vector<const render::FormulaRequest*> kept;
    std::vector<std::string> trimmed, normalized;
    for (const auto& request : requests) {
        const std::string_view latex = base::text::trim(request.latex);
        if (latex.empty()) continue;
        kept.push_back(&request);
        trimmed.emplace_back(latex);
        normalized.push_back(normalize_latex_for_mitex(latex));
    }
    if (kept.empty()) return results;

    auto converted = engine.convert(normalized);
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // When the whole call failed, each formula gets that same error text; otherwise only the
        // items with an error of their own are skipped.
        const std::string err = !converted         ? converted.error().display_chain()
                                : !(*converted)[i] ? (*converted)[i].error()
                                                   : std::string();
        if (!converted || !(*converted)[i]) {
            base::log::event(base::log::Level::Warn, LOG_TARGET, "mitex convert failed, formula skipped",
                             {{"id", kept[i]->key}, {"err", err}, {"latex", latex_preview(trimmed[i], LATEX_PREVIEW)}});
            continue;
        }
        entries.push_back({rewrite_mitex_typst_math(*(*converted)[i]), kept[i]->key, kept[i]->inline_, trimmed[i]});
    }
    if (entries.empty()) return results;

    std::vector<std::pair<std::string, bool>> items;
    for (const auto& e : entries) items.emplace_back(e.math, e.inline_);
    auto batch = render::compile_typst_source(engine, build_typst_batch_document(items, options.font_size), options);
    // Pages are matched to formulas by position, so a differing count makes them unusable here. If
    // a key occurs twice, the later formula's page stays.
    if (batch && batch->pages.size() == entries.size()) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            results[entries[i].key] = encode_page(batch->pages[i], entries[i].latex, options);
        return results;
    }
    // Without the math package no formula compiles: said once for the export (naming the note of
    // the first batch it met), not once per formula, and not asked of the registry again for each
    // of them.
    if (!batch && batch.error().display_chain().find("failed to download typst package") != std::string::npos) {
        // Without a shared flag the warning comes with each batch that gets here; with one,
        // test_and_set lets only the first through.
        if (!options.package_missing_told || !options.package_missing_told->test_and_set())
            base::log::event(
                base::log::Level::Warn, LOG_TARGET,
                "math package missing (the Typst package registry is out of reach), formulas kept as TeX",
                {{"note", options.note}, {"formulas", entries.size()}, {"err", batch.error().display_chain()}});
        return results;
    }

    for (const auto& e : entries) {
        std::string err;
        // The clock started on entry, so conversion and the failed batch compile have already used
        // part of the budget. It is checked between formulas; a compile under way is limited by
        // formula_timeout instead.
        if (Clock::now() - started >= options.batch_budget) {
            err = "formula batch took longer than its budget";
        } else {
            auto single = render::compile_typst_source(
                engine, build_typst_batch_document({{e.math, e.inline_}}, options.font_size), options,
                options.formula_timeout);
            if (single) {
                if (!single->pages.empty()) results[e.key] = encode_page(single->pages.front(), e.latex, options);
                continue;
            }
            err = single.error().display_chain();
        }
        base::log::event(base::log::Level::Warn, LOG_TARGET, "typst compile failed, formula skipped",
                         {{"id", e.key},
                          {"err", err},
                          {"latex", latex_preview(e.latex, LATEX_PREVIEW)},
                          {"typst_math", latex_preview(e.math, MATH_PREVIEW)}});
    }
    return results;
}

}  // namespace vantle_typst::formula
