#pragma once
// The reading of what the editor has typed so far, shared by the completion channels: the kind of
// a partial link, its wiki and Markdown terms, how a name matches a term, and the relative link
// between two notes. Text work only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/forms.hpp"

namespace vnkn_serve::workspace::completion {

// The channel of a request that names none, from the shape of the keyword; never MdImage.
CompletionLinkKind infer_kind_legacy(std::string_view keyword);
// The wiki-link target typed so far ("see [[Project Plan|plan" gives "Project Plan"); not
// lower-cased.
std::string extract_inner_term(std::string_view keyword);
// The link from the note `from` to `to` as this system's links are written: relative inside a
// shared top folder ("a/b/x.md" to "a/c/y.md" is "../c/y.md"), the target's own path otherwise
// ("a/x.md" to "b/y.md" is "b/y.md"), never beginning with "./".
std::string rel_path_between(std::string_view from, std::string_view to);

// The destination typed after the last "(" (the whole keyword without one), ")" removed at both
// ends, trimmed and lower-cased: "[text](Docs/Gui" gives "docs/gui".
std::string link_term(std::string_view keyword);

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// How `name` (a title or a file name) and `rel` (its path) match the lower-case `term`, in Unicode
// lower case: 0 either starts with it (also for an empty term), 1 the name holds it, 2 the path
// holds it; nothing otherwise.
std::optional<std::uint8_t> match_of(std::string_view term, const std::string& name, const std::string& rel);

}  // namespace vnkn_serve::workspace::completion
