// Image blocks, remote image destinations and the lengths the image builder accepts.

#include "vantle_typst/typst_ast.hpp"

#include "base/text/white_space.hpp"
#include "typst_ast/string_literal.hpp"

#include <fmt/format.h>

namespace vantle_typst::typst_ast {

// Builds the block as source text and parses it, so whatever is pasted in must already be valid
// Typst: strings go through string_literal, lengths through is_safe_typst_length. A length that
// fails is dropped without an error, and the other one still applies.
Nodes image_block(std::string_view path, std::string_view caption, const std::optional<ImageLayout>& layout) {
    std::string extra;
    if (layout) {
        if (layout->width && is_safe_typst_length(*layout->width)) extra += fmt::format(", width: {}", *layout->width);
        if (layout->height && is_safe_typst_length(*layout->height))
            extra += fmt::format(", height: {}", *layout->height);
    }
    const std::string image = fmt::format("#image({}{})", string_literal(path), extra);
    if (caption.empty()) return parse_markup_exprs(fmt::format("#align(center)[{}]", image));
    // The caption goes in as a string argument, so markup characters in it print as they are.
    return parse_markup_exprs(fmt::format(
        "#align(center)[#block(width: 100%, above: 1.5em, below: 1.5em)[{}#v(0.35em, weak: true)#text(size: "
        "0.85em, fill: rgb(\"#57606a\"), style: \"italic\", {})]]",
        image, string_literal(caption)));
}

Nodes image_with_remote_layout(std::string_view destination, std::string_view caption, images::RemoteImages* remote,
                               const std::optional<std::filesystem::path>& work_dir,
                               const std::optional<ImageLayout>& layout) {
    if (destination.starts_with("http://") || destination.starts_with("https://")) {
        // Without a map to record the image in, the result is a link labelled with the caption, or
        // with the address if there is none; the layout is not used.
        if (!remote) return link(destination, text_nodes(caption.empty() ? destination : caption));
        // The path carries only this hash, and the map leads from it back to the address. The same
        // address gives the same key, so repeated images share one entry.
        const std::uint64_t key = images::url_to_u64_hash(destination);
        (*remote)[key] = std::string(destination);
        return image_block(fmt::format("remote:/{}", key), caption, layout);
    }
    return image_block(images::preflight_image_url(destination, work_dir), caption, layout);
}

// Accepts digits with at most one dot, directly followed by a listed unit. "1.5em" splits into
// "1.5" and "em" and passes; "12", "-1pt", "10 pt" and "1.2.3pt" fail.
bool is_safe_typst_length(std::string_view text) {
    text = base::text::trim(text);
    std::size_t split = 0;
    while (split < text.size() && ((text[split] >= '0' && text[split] <= '9') || text[split] == '.')) ++split;
    const std::string_view number = text.substr(0, split), unit = text.substr(split);
    std::size_t dots = 0, digits = 0;
    for (char c : number) (c == '.' ? dots : digits) += 1;
    if (digits == 0 || dots > 1) return false;
    for (std::string_view u : {"%", "pt", "em", "mm", "cm", "in"})
        if (unit == u) return true;
    return false;
}

}  // namespace vantle_typst::typst_ast
