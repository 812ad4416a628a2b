#pragma once
// Smaller HTML with the same rendering: comments removed, runs of white space collapsed outside
// `pre`, `textarea`, `script` and `style`, white space between block elements dropped, and the
// CSS of `style` elements reduced. Scripts are kept as written.

#include <string>
#include <string_view>

namespace base::html {

// The fragment's HTML, minified.
std::string minify_html(std::string_view html);

// CSS without comments and without white space that carries no meaning.
std::string minify_css(std::string_view css);

}  // namespace base::html
