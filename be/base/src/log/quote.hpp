#pragma once
// Text forms of field values.

#include <string>
#include <string_view>

namespace base::log {

std::string debug_quote(std::string_view text);
std::string float_text(double value);

}  // namespace base::log
