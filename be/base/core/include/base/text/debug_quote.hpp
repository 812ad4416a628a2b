#pragma once
// Debug quoting of texts for messages and logs: "a\"b\n", "\u{1b}".

#include <string>
#include <string_view>

namespace base::text {

// The text between double quotes. Escaped: \0 \t \r \n \\ \" as such; grapheme-extending
// characters and characters that are not printable (controls, format characters,
// surrogates, private use, unassigned, separators other than the space) as \u{hex};
// everything else stays raw, non-ASCII included. Invalid UTF-8 bytes are written as \xHH.
std::string debug_quote(std::string_view text);

// The same for a file-system path; the apostrophe is escaped too (\').
std::string debug_quote_path(std::string_view bytes);

}  // namespace base::text
