#pragma once
// Character classes of the group grammar.

namespace md_ext_attr::detail {

// Alphabetic or numeric (general category Nd, Nl or No).
bool is_unicode_alphanumeric(char32_t cp);
// General category L*, N* or M*.
bool is_letter_number_or_mark(char32_t cp);

}  // namespace md_ext_attr::detail
