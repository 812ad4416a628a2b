#pragma once
// Typographic symbols and emoji shortcodes in the text of one text event.

#include <string>

namespace vantle_markdown {

// "&quot;" → '"', "(C)" → ©, "(TM)" → ™, "(R)" → ® (in that order), then every known
// ":shortcode:" → its emoji. Unknown shortcodes stay as written.
std::string text_transform(std::string text);

}  // namespace vantle_markdown
