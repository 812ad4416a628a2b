#pragma once
// ASCII and full Unicode case mapping.

#include <string>
#include <string_view>

namespace base::text {

char ascii_lower(char c);
char ascii_upper(char c);
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// The Unicode default full case mappings, independent of any locale: one character may
// become several (ß → SS), and lower-casing applies the final-sigma rule.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace base::text
