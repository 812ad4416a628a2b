/*
 * Splits wiki link text into a target and an optional label, trimming both.
 */
#include "vantle_publish_core/wikilink.hpp"

#include "base/text/white_space.hpp"

namespace vantle_publish_core::wikilink {

WikiLinkParts split_wikilink_inner(std::string_view inner) {
    const std::string_view text = base::text::trim(inner);
    const auto bar = text.find('|');
    if (bar == std::string_view::npos) return {std::string(text), std::nullopt};
    WikiLinkParts parts{std::string(base::text::trim(text.substr(0, bar))), std::nullopt};
    // Only the first bar separates, so "a|b|c" has the label "b|c", while "a|" has none.
    if (auto label = base::text::trim(text.substr(bar + 1)); !label.empty()) parts.label = std::string(label);
    return parts;
}

std::optional<WikiLinkParts> parse_wikilink(std::string_view text) {
    const std::string_view link = base::text::trim(text);
    // The length test keeps size() - 4 below from wrapping around.
    if (link.size() < 4 || !link.starts_with("[[") || !link.ends_with("]]")) return std::nullopt;
    const std::string_view inner = base::text::trim(link.substr(2, link.size() - 4));
    // An empty link such as [[ ]] is refused here; split_wikilink_inner itself accepts empty text.
    if (inner.empty()) return std::nullopt;
    return split_wikilink_inner(inner);
}

}  // namespace vantle_publish_core::wikilink
