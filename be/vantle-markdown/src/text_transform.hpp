#pragma once
// Typographic symbols and emoji shortcodes in the text of one text event.

#include <optional>
#include <string>
#include <string_view>

namespace vantle_markdown {

// "&quot;" → '"', "(C)" → ©, "(TM)" → ™, "(R)" → ® (in that order), then every known
// ":shortcode:" → its emoji. Unknown shortcodes stay as written.
std::string text_transform(std::string text);
// The same rewrites in one pass; nothing when none applies.
std::optional<std::string> rewritten_text(std::string_view text);

// Whether a text run was rewritten (into the string given), and whether it may hold "=" (false
// only when it holds none), found by the same look: a run without it pairs no "==" marks.
struct RunRewrite {
    bool rewritten = false;
    bool may_hold_equals = true;
};
RunRewrite rewrite_run(std::string_view text, std::string& rewritten);

}  // namespace vantle_markdown
