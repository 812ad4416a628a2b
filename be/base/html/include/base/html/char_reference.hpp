#pragma once
// Character references read as the HTML parser reads them, for the forms that need no table of
// legacy names: a reader that takes the plain forms itself and leaves every other form to the
// parser.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::html {

// Where a reference stands: in text, or in an attribute value (where "&name=" is never one).
enum class ReferenceContext : std::uint8_t { Text, Attribute };

// The text that `&name;` stands for (`name` without "&" and ";"); empty when the caller takes no
// such name. The view outlives the call.
using NamedReference = std::string_view (*)(std::string_view name);

// The reference at `text[pos]` (an "&") appended decoded to `out` and `pos` moved past it:
// `&#N;` and `&#xH;` of a code point the parser gives as it is (tab and line feed, but no other
// control character, surrogate or noncharacter), `&name;` of a name `named` knows, an "&"
// before no ASCII letter, digit or "#" (standing for itself) and, in an attribute value, a run
// of letters and digits up to "=" (standing for itself). False for any other form, left to the
// parser; `out` and `pos` are then as they were.
bool take_char_reference(std::string_view text, std::size_t& pos, std::string& out, ReferenceContext context,
                         NamedReference named);

}  // namespace base::html
