#pragma once
// The plain HTML writer over the parser's events: CommonMark's reference HTML for the core
// syntax, and simple markup for the extensions the options switch on.

#include <string>
#include <string_view>

#include "md_parser/options.hpp"

namespace md_parser {

// Appends the HTML of `markdown` to `out`.
void push_html(std::string& out, std::string_view markdown, Options options);
std::string render_html(std::string_view markdown, Options options);

}  // namespace md_parser
