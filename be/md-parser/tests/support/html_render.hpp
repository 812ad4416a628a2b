#pragma once
// A plain HTML renderer over the parser's events, used to check them against example files.

#include <string>
#include <string_view>

#include "md_parser/options.hpp"

namespace md_parser::testing {

std::string render_html(std::string_view markdown, Options options);

}  // namespace md_parser::testing
