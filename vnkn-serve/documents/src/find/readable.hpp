#pragma once
// The readable domain: hits in what a reader sees of a note, mapped back to its source.

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/regex/user_pattern.hpp"
#include "quillo_utils/fs_error.hpp"
#include "vantle_markdown/visible_text.hpp"
#include "vnkn_serve/find/records.hpp"

namespace vnkn_serve::find {

// The visible text of a note (".md", ".markdown", any case); any other file is its own text.
vantle_markdown::visible_text::VisibleDocument load_visible_document(const std::filesystem::path& path,
                                                                     std::string_view text);

// The hits in the visible text with their source range, role and, for a hidden hit (a link's
// destination, an image's path), the range of the element holding it; line and column of the
// source. At most `limit` hits; "regex" when the engine fails.
fs::FsResult<std::vector<MatchedItem>> find_in_str_readable(std::string_view source,
                                                            const vantle_markdown::visible_text::VisibleDocument& doc,
                                                            const base::regex::UserPattern& pattern, std::size_t limit);

}  // namespace vnkn_serve::find
