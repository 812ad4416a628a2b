/*
 * Finds the cards in a post's DOM and readies their bodies for rendering. A fenced block whose
 * data-meta begins with "dcard/", or a paragraph that holds nothing but inline code of that form,
 * becomes a job that carries the node to replace. prepare_dcard_jobs then rewrites the media
 * references and runs the template engine over bodies that seem to hold template code. The DOM is
 * only read here; the jobs keep node ids, so it must not change before the replacements are
 * applied.
 */
#include "vantle_publish_core/render/post_dcard.hpp"

#include "base/html/selector.hpp"
#include "base/log/log.hpp"
#include "base/text/white_space.hpp"
#include "render/post_dcard_log.hpp"
#include "render/vexa.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_publish_core/render/render_site.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::post_dcard {

namespace {

namespace log = base::log;
using base::html::Dom;
using base::html::NodeId;
using base::html::Selector;

constexpr std::string_view kPrefix = "dcard/";

const Selector& sel_dcard() {
    static const Selector s = Selector::fixed("code[data-meta]");
    return s;
}
const Selector& sel_inline() {
    // Excluding data-meta keeps this selector apart from the fenced one, so no code element is
    // collected twice.
    static const Selector s = Selector::fixed("p > code:not([data-meta])");
    return s;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::size_t element_children(const Dom& dom, NodeId parent) {
    std::size_t n = 0;
    for (NodeId child : dom.children(parent)) n += dom.is_element(child) ? 1 : 0;
    return n;
}

}  // namespace

std::vector<DcardJob> collect_fenced_dcard_jobs(const Dom& dom) {
    std::vector<DcardJob> jobs;
    for (NodeId code : sel_dcard().select(dom, dom.root())) {
        // The selector matches only elements with data-meta, so the attribute is there to
        // dereference.
        std::string_view meta = *dom.attr(code, "data-meta");
        // Repeated prefixes all go: "dcard/dcard/x" names the card x.
        if (!meta.starts_with(kPrefix)) continue;
        while (meta.starts_with(kPrefix)) meta.remove_prefix(kPrefix.size());
        std::string body = vantle_markdown::inner_text(dom, code);
        std::string format;
        // A stated language becomes the format, even for a blank body. Without one the format is
        // yaml and a blank body is passed over; a language that is present but empty also drops
        // the block.
        if (auto language = vantle_markdown::fenced_code_language(dom, code)) {
            if (language->empty()) continue;
            format = std::move(*language);
        } else {
            if (base::text::trim(body).empty()) continue;
            format = "yaml";
        }
        jobs.push_back({std::string(meta), std::move(body), std::move(format),
                        vantle_markdown::fenced_block_replace_target(dom, code)});
    }
    return jobs;
}

// Takes "dcard/" and at least one ASCII letter, digit, "_" or "-". " dcard/my-card " gives
// my-card, while "dcard/" and "dcard/a/b" give nullopt.
std::optional<std::string> parse_inline_dcard_name(std::string_view text) {
    text = base::text::trim(text);
    if (!text.starts_with(kPrefix)) return std::nullopt;
    const std::string_view name = text.substr(kPrefix.size());
    if (name.empty()) return std::nullopt;
    for (char c : name) {
        if (!is_name_char(c)) return std::nullopt;
    }
    return std::string(name);
}

std::vector<DcardJob> collect_inline_dcard_jobs(const Dom& dom) {
    std::vector<DcardJob> jobs;
    for (NodeId code : sel_inline().select(dom, dom.root())) {
        const NodeId p = dom.parent(code);
        // The job replaces the whole paragraph, so nothing else may be in it. This test rules out
        // a second element, and the text comparison below rules out loose text beside the code.
        if (!dom.is_element(p) || dom.name(p) != "p" || element_children(dom, p) != 1) continue;
        const std::string code_text = dom.text_content(code);
        if (base::text::trim(dom.text_content(p)) != base::text::trim(code_text)) continue;
        auto name = parse_inline_dcard_name(code_text);
        if (!name) continue;
        jobs.push_back({std::move(*name), "", "yaml", p});
    }
    return jobs;
}

// Turns a quoted "$media:NAME" into a media call in double braces, with the name in backticks; the
// quotes go too. In x: "$media:a.png" the match is at 3, the closing quote at 16, the name is the
// 5 bytes between, and the scan goes on at 17. An empty name removes the reference, and one
// without a closing quote ends the scan, leaving the rest as it is.
std::string rewrite_media_refs(std::string_view body) {
    constexpr std::string_view open = "\"$media:";
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = body.find(open, pos);
        if (at == std::string_view::npos) break;
        const std::size_t close = body.find('"', at + open.size());
        if (close == std::string_view::npos) break;
        out.append(body.substr(pos, at - pos));
        const std::string_view file = body.substr(at + open.size(), close - at - open.size());
        if (!file.empty()) out.append("{{media(file=`").append(file).append("`)}}");
        pos = close + 1;
    }
    // pos moves only past a handled reference, so 0 means there was none.
    if (pos == 0) return std::string(body);
    out.append(body.substr(pos));
    return out;
}

// Drops ASCII control characters and also U+0080 to U+009F, which UTF-8 writes as 0xC2 and a byte
// from 0x80 to 0x9F, so a body of many lines previews as one. The limit applies to what is kept,
// and the ellipsis comes on top of it.
std::string dcard_body_preview(std::string_view text, std::size_t max_bytes) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) continue;
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        kept.push_back(static_cast<char>(b));
    }
    if (kept.size() <= max_bytes) return kept;
    // Steps back over UTF-8 continuation bytes so that no character is split. With max_bytes 4 and
    // "abcé", byte 4 is the second half of é, so the cut moves to 3 and "abc" is kept.
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept.resize(cut);
    kept += "\u2026";
    return kept;
}

// Keeps the order of the jobs. Templates are rendered on a local copy of the engine that must_te
// hands out, not on that object itself.
base::Result<std::vector<PreparedDcardJob>> prepare_dcard_jobs(std::vector<DcardJob> jobs,
                                                               const render::RenderSite& engine,
                                                               const ::vexa::Context& base_ctx,
                                                               std::string_view logical_path) {
    auto te = engine.must_te();
    if (!te) return std::unexpected(std::move(te.error()));
    ::vexa::Vexa private_engine = **te;

    std::vector<PreparedDcardJob> prepared;
    prepared.reserve(jobs.size());
    for (auto& job : jobs) {
        // Asked first because the preview walks the whole body, which is wasted work if the line
        // is not logged.
        if (log::enabled({log::Level::Info, kTarget, std::source_location::current()})) {
            log::event(log::Level::Info, kTarget, "dcard: prepare block",
                       {{"card", job.name},
                        {"format", job.format},
                        {"path", logical_path},
                        {"body_len", job.body.size()},
                        {"body_preview", dcard_body_preview(job.body, kPreviewBytes)}});
        }
        std::string body = rewrite_media_refs(job.body);
        // Must follow the media rewrite, whose calls end in "}}" and have to be rendered too. A
        // body with neither closing mark skips the engine.
        if (body.find("}}") != std::string::npos || body.find("%}") != std::string::npos) {
            log::event(log::Level::Debug, kTarget, "dcard: pre-parse inline vexa in block body",
                       {{"card", job.name}, {"path", logical_path}});
            auto rendered = private_engine.render_str(body, base_ctx);
            if (!rendered) {
                const base::Error error =
                    rendered.error().to_base().context(render::vexa::render_failed_text(base_ctx));
                // One failed card ends the whole call, unless ignore_dcard_errors is set: then it
                // is logged and left out, and its node stays in the page as it was.
                if (!engine.site()->ignore_dcard_errors) {
                    return base::err::fail("dcard vexa preparse failed: " + error.message() + ", card: " + job.name +
                                           ", path: " + std::string(logical_path));
                }
                log::event(log::Level::Warn, kTarget, "dcard: render block skipped (ignore_dcard_errors)",
                           {{"card", job.name},
                            {"path", logical_path},
                            {"stage", "vexa_preparse"},
                            {"error", error.display_chain()},
                            {"body_preview", dcard_body_preview(job.body, kPreviewBytes)}});
                continue;
            }
            body = std::move(*rendered);
        }
        prepared.push_back({std::move(job.name), std::move(body), std::move(job.format), job.node});
    }
    return prepared;
}

}  // namespace vantle_publish_core::render::post_dcard
