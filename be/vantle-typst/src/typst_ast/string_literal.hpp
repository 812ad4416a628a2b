#pragma once
// Text placed into a Typst string: every backslash doubled, a backslash before every double
// quote, the whole in double quotes.

#include <string>
#include <string_view>

namespace vantle_typst::typst_ast {

std::string string_literal(std::string_view text);

}  // namespace vantle_typst::typst_ast
