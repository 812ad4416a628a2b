/*
 * Takes the card manifest markers out of a page and appends the asset blocks built from the
 * manifests they name, each distinct name being passed on once.
 */
#include <set>

#include "base/log/log.hpp"
#include "vantle_publish_core/dcard.hpp"
#include "vantle_publish_core/render/dcard.hpp"

namespace vantle_publish_core::render::dcard {

namespace {

constexpr std::string_view kTarget = "vantle_publish_core::render::dcard";
constexpr std::string_view kOpen = "<!-- dcard:";
constexpr std::string_view kClose = " -->";

}  // namespace

std::string dcard_assets_process(const render::RenderSite& engine, std::string html) {
    std::string stripped;
    std::set<std::string> references;
    std::size_t pos = 0;
    // For "a", a marker naming x.yaml, then "b", at is 1, start 12, close 18 and pos 22, so "ab"
    // remains.
    for (std::size_t at = html.find(kOpen); at != std::string::npos; at = html.find(kOpen, pos)) {
        // The reference is at least one character, up to the first closing after it.
        const std::size_t start = at + kOpen.size();
        const std::size_t close = html.find(kClose, start + 1);
        // An unclosed marker ends the scan and stays in the page with all that follows it.
        if (close == std::string::npos) break;
        stripped.append(html, pos, at - pos);
        references.emplace(html, start, close - start);
        pos = close + kClose.size();
    }
    if (references.empty()) return html;
    stripped.append(html, pos);

    auto blocks = vantle_publish_core::dcard::assets_parse(engine, references);
    if (!blocks) {
        base::log::event(base::log::Level::Error, kTarget, blocks.error().display_chain());
        // The page goes back unstripped, markers included.
        return html;
    }
    if (*blocks) stripped += **blocks;
    return stripped;
}

}  // namespace vantle_publish_core::render::dcard
