#pragma once
// A keyword and its switches made into the pattern of a search, or of the hit inside a summary.

#include <string_view>

#include "base/regex/user_pattern.hpp"
#include "quillo_utils/fs_error.hpp"
#include "vnkn_serve/find/forms.hpp"

namespace vnkn_serve::find {

// The compiled pattern of "(?ms)" ("(?msi)" unless case-sensitive) and the keyword (escaped
// unless it is a pattern itself), between "\b" for whole words (anchors at its ends dropped); the
// summary variant puts the keyword between "<b>" and "</b>", with its anchors outside them. "empty_keyword" ("keyword required") for an empty keyword, "bad_regex" with
// the engine's words when it does not compile.
fs::FsResult<base::regex::UserPattern> build_regex(std::string_view keyword, const FindOption& opts, bool summary);

}  // namespace vnkn_serve::find
