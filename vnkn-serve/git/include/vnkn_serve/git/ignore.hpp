#pragma once
// Ignore rules: which tracked paths a pattern list covers, and appending patterns to .gitignore.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/records.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::ignore {

std::vector<std::string> normalize_patterns(const std::vector<std::string>& patterns);
// The module's own glob: "?", "*" within a segment, "**" across segments; nothing else special.
bool glob_match(std::string_view pattern, std::string_view text);
// Whether one pattern covers one index path.
bool pattern_matches_path(std::string_view pattern, std::string_view path);

Result<std::vector<std::string>> matching_index_paths(const Repository& repo, const std::vector<std::string>& patterns);

Result<GitIgnorePreviewOut> ignore_preview(const std::filesystem::path& work_dir,
                                           const std::vector<std::string>& patterns);
Status ignore_apply(const std::filesystem::path& work_dir, const std::vector<std::string>& patterns, bool untrack);

}  // namespace vnkn_serve::git::ignore
