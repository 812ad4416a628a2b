/*
 * Replaces the formula placeholders of a parsed document by rendered output. One pass over the
 * math elements trims their text, fills in what the cache holds and gathers the rest, which goes
 * to the renderer as a single batch with results keyed by position. Fresh results are cached under
 * a key made from the formula and its output settings, then written into the document. A formula
 * without a result keeps its placeholder and is not cached, so the next run asks for it again.
 */
#include "render/math_svg.hpp"

#include <bit>

#include "base/hash/siphash.hpp"
#include "base/html/selector.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::math_svg {

namespace {

using base::html::Dom;
using base::html::NodeId;

const base::html::Selector& math_selector() {
    static const auto selector =
        base::html::Selector::fixed("span.math.math-inline, span.math.math-display, div.math.math-display");
    return selector;
}

// A formula the cache did not have. It owns its text, since the string read from the document
// lasts only for one turn of the loop, and keeps the key for storing the result later.
struct Pending {
    NodeId node;
    std::string latex;
    bool display;
    std::uint64_t key;
};

}  // namespace

std::string_view output_name(FormulaOutput output) {
    switch (output) {
        case FormulaOutput::Svg: return "Svg";
        case FormulaOutput::SvgDataUri: return "SvgDataUri";
        case FormulaOutput::PngDataUri: return "PngDataUri";
    }
    // Reached only by a value outside the enumeration.
    return "Svg";
}

namespace {

// The result points into the given object and is valid only as long as that object. A math_render
// entry that is not an object counts as missing.
const base::json::Value* math_settings(const base::json::Object& config) {
    auto it = config.find("math_render");
    return it != config.end() && it->second.is_object() ? &it->second : nullptr;
}

}  // namespace

bool is_server_math_render_enabled(const base::json::Object& config) {
    const auto* math = math_settings(config);
    const auto* server = math ? math->find("server") : nullptr;
    // Only a real boolean true enables it; 1 or the string "true" does not. Processing a document
    // does not consult this setting, so callers have to.
    return server && server->is_bool() && server->as_bool();
}

std::optional<std::uint64_t> configured_font_size(const base::json::Object& config) {
    const auto* math = math_settings(config);
    const auto* size = math ? math->find("font_size") : nullptr;
    // A negative, fractional or quoted size counts as unset, whereas 0 is passed on.
    if (!size || !size->is_u64()) return std::nullopt;
    return size->as_u64();
}

std::uint64_t formula_key(std::string_view latex, bool display, std::optional<std::uint64_t> font_size,
                          FormulaOutput output, float png_scale) {
    base::hash::SipHasher13 h(0, 0);
    h.write(latex);
    // The byte 0xFF does not occur in UTF-8, so it marks where the formula ends and the settings
    // begin.
    h.write_u8(0xFF);
    h.write_u8(display ? 1 : 0);
    // Writing whether a size is present keeps "no size" apart from a size of 0.
    h.write_u64(font_size ? 1 : 0);
    if (font_size) h.write_u64(*font_size);
    h.write_u64(static_cast<std::uint64_t>(output));
    h.write_u32(std::bit_cast<std::uint32_t>(png_scale));
    return h.finish();
}

// Compares whole class names: "math math-display" matches, "math-display-wide" does not.
bool is_display_math(const Dom& dom, NodeId element) {
    auto cls = dom.attr(element, "class");
    if (!cls) return false;
    std::string_view rest = *cls;
    while (true) {
        rest = base::text::trim_start(rest);
        if (rest.empty()) return false;
        std::size_t end = 0;
        while (end < rest.size()) {
            auto d = base::text::decode_utf8(rest, end);
            if (base::text::is_white_space(d.code_point)) break;
            // Steps by the length of the decoded character, so a multi-byte character is not
            // split.
            end += d.length;
        }
        if (rest.substr(0, end) == "math-display") return true;
        rest.remove_prefix(end);
    }
}

// Folds a formula into one line: each line is trimmed, blank ones are dropped and the rest joined
// by a space. The lines "a", "" and " b" give "a b".
std::string latex_attr_value(std::string_view latex) {
    std::string out;
    std::string_view rest = base::text::trim(latex);
    while (true) {
        auto lf = rest.find('\n');
        std::string line;
        for (char c : rest.substr(0, lf))
            if (c != '\r') line += c;
        auto trimmed = base::text::trim(line);
        if (!trimmed.empty()) {
            if (!out.empty()) out += ' ';
            out += trimmed;
        }
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    return out;
}

void apply_math_output(Dom& dom, NodeId element, std::string_view latex, bool display, std::string_view output) {
    // The node may have left the tree since it was gathered, so it is checked before use.
    if (!dom.contains(element) || !dom.is_element(element)) return;
    NodeId target = element;
    if (display && dom.name(element) != "div") {
        auto attrs = dom.attrs(element);
        // A display formula in a span moves to a new div. The attributes are copied so that an id,
        // for instance, survives; the class is overwritten below.
        target = dom.create_element("div", std::vector<base::html::Attribute>(attrs.begin(), attrs.end()));
        dom.replace(element, target);
    }
    vantle_markdown::set_attr(dom, target, "class", display ? "math-svg math-display" : "math-svg math-inline");
    // Keeps the formula's source on the element, as the next line replaces the text it was read
    // from.
    vantle_markdown::set_attr(dom, target, "data-latex", latex_attr_value(latex));
    vantle_markdown::set_inner_html(dom, target, std::string(output));
}

MathSvgEngine::MathSvgEngine(const std::filesystem::path& work_dir, FormulaRenderer renderer)
    : renderer_(std::move(renderer)), cache_(base::cache::Limits(kCacheEntries)) {
    options_.cache_dir = work_dir / "__vantle" / "cache";
}

void MathSvgEngine::process_doc_math_with(Dom& dom, std::optional<std::uint64_t> font_size, FormulaOutput output,
                                          std::string_view note) {
    std::vector<Pending> pending;
    for (NodeId node : math_selector().select(dom, dom.root())) {
        bool display = is_display_math(dom, node);
        auto text = dom.text_content(node);
        auto latex = base::text::trim(text);
        if (latex.empty()) continue;
        auto key = formula_key(latex, display, font_size, output, options_.png_scale);
        // The cache is filled only after the batch, so a new formula that stands twice in a
        // document is sent twice.
        if (auto hit = cache_.get(key)) {
            apply_math_output(dom, node, latex, display, *hit);
            continue;
        }
        pending.push_back({node, std::string(latex), display, key});
    }
    if (pending.empty()) return;

    std::vector<FormulaRequest> batch;
    batch.reserve(pending.size());
    // The index serves as the id by which the result is found again; the last field is true for
    // inline formulas.
    for (std::size_t i = 0; i < pending.size(); ++i) batch.push_back({pending[i].latex, i, !pending[i].display});
    // A copy, so that the settings of this call do not stay behind in the engine's own options.
    RenderOptions call = options_;
    call.font_size = font_size;
    call.output = output;
    call.note = note;
    std::unordered_map<std::uint64_t, std::string> results;
    // Without a renderer the results stay empty, and each pending formula is logged and keeps its
    // placeholder.
    if (renderer_) results = renderer_(batch, call);

    for (std::size_t i = 0; i < pending.size(); ++i) {
        const auto& p = pending[i];
        auto found = results.find(i);
        if (found == results.end()) {
            base::log::event(base::log::Level::Warn, "vantle_publish_core::math_svg",
                             "math render failed, keeping KaTeX placeholder",
                             {{"latex", p.latex}, {"is_display", p.display}, {"formula_output", output_name(output)}});
            continue;
        }
        cache_.insert(p.key, found->second);
        apply_math_output(dom, p.node, p.latex, p.display, found->second);
    }
}

base::Result<void> process_math_svg_on_doc(Dom& dom, const render::RenderSite& engine, std::string_view note) {
    // Read for each document. As the size is part of the key, a changed setting misses the old
    // entries instead of reusing them.
    const auto font_size = configured_font_size(engine.get_materialized_cfg(std::nullopt));
    // The callback given to the engine holds the site by reference, so the math engine must not be
    // used after the site is gone.
    auto math = engine.math_svg_engine([&] {
        const auto site = engine.site();
        // The renderer is looked up at each batch: the service may hand it in after the first post.
        return std::make_shared<MathSvgEngine>(
            std::filesystem::path(site ? site->work_dir : std::string()),
            [&engine](const std::vector<FormulaRequest>& requests, const RenderOptions& options) {
                auto renderer = engine.formula_renderer();
                return renderer && *renderer ? (*renderer)(requests, options)
                                             : std::unordered_map<std::uint64_t, std::string>{};
            });
    });
    math->process_doc_math_with(dom, font_size, math->options().output, note);
    return {};
}

}  // namespace vantle_publish_core::render::math_svg
