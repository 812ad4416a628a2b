#pragma once
// Comment text the HTML parser keeps byte for byte.

#include <string_view>

namespace base::html::detail {

// Whether the text of a comment closed by "-->" comes back from the parser as it is: it does
// not begin with ">" or "->", holds neither "<!--" nor "--!", and no character the parser
// rewrites (CR, NUL, the other control characters but tab, line feed and form feed, DEL, any
// byte past ASCII).
bool is_plain_comment_text(std::string_view text);

// Whether the text of a bogus comment ("<?" or "<!" and what follows up to the first ">")
// comes back from the parser as it is: printable ASCII, tab, line feed and form feed.
bool is_plain_bogus_comment_text(std::string_view text);

}  // namespace base::html::detail
