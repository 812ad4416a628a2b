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

// The rewrites of a text run, and whether it may hold "=" (false only when it holds none),
// found by the same look: a run without it pairs no "==" marks.
struct RewrittenRun {
    std::optional<std::string> text;
    bool may_hold_equals = true;
};
RewrittenRun rewritten_run(std::string_view text);

}  // namespace vantle_markdown
