#pragma once
// Markup without the start tags that would nest elements too deep, before the tree builder sees it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base::html {

// How deep elements nest at most. For many start and end tags the tree builder looks through the
// open elements, so markup of many thousands of nested elements takes it time in the square of
// its length. Past this depth a start tag is left out, and what it held stays where it stands.
inline constexpr std::size_t kMaxNesting = 512;

// `html` without the start tags that would open an element inside kMaxNesting open ones, or
// nothing when it has none. Elements are counted as the tree builder opens and closes them, or
// deeper where its rules are not followed in full: a start tag opens one unless it is void,
// self-closing in SVG or MathML, or "html", "head" or "body", after closing what the tree builder
// closes for it (a "p" before a block, an "li" before an "li", a table's rows and cells, ...); an
// end tag closes the innermost open element of its name unless an element that stops it lies
// between. Script and style texts and the like, comments, CDATA sections and declarations open
// nothing.
std::optional<std::string> without_too_deep_start_tags(std::string_view html);

}  // namespace base::html
