#pragma once
// Completion of what the editor is typing: link targets (wiki links and Markdown links offer the
// posts of the open workspace's index, Markdown images the image files of its folder) and
// attribute-group tokens (tags, classes, keys and values the posts use, and built-in keys).
// Matching is on Unicode lower case, by prefix and substring only; nothing is cached.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vantle_publish_core/index.hpp"
#include "workspace/completion_terms.hpp"
#include "workspace/forms.hpp"
#include "workspace/manager.hpp"
#include "workspace/records.hpp"

namespace vnkn_serve::workspace::completion {

// Answers of link completion at most.
inline constexpr std::size_t kMaxLinkItems = 48;
// Answers of attribute completion at most.
inline constexpr std::size_t kMaxAttrItems = 64;
// Posts a completion reads at most.
inline constexpr std::uint64_t kMaxPosts = 10000;
// Regular files the image walk looks at at most.
inline constexpr std::size_t kMaxWalkedFiles = 8000;

// The wiki channel: posts by title, then path, slug or id, one per id, as "[[title]]".
std::vector<CompletionItem> completion_inner_links(const vantle_publish_core::index::PostIndex& index,
                                                   std::string_view keyword);
// The Markdown-link channel: posts by title or path, linked relative to `from_file`.
std::vector<CompletionItem> completion_md_links(const vantle_publish_core::index::PostIndex& index,
                                                std::string_view from_file, std::string_view keyword);
// The Markdown-image channel: the images below `root` (links not followed, hidden, generated and
// dependency folders left out, at most kMaxWalkedFiles regular files looked at), newest first
// among equal matches. Blocking file work; never fails (unreadable entries are skipped).
std::vector<CompletionItem> completion_md_images(const std::filesystem::path& root, std::string_view from_file,
                                                 std::string_view keyword);

// The link completion of `form` in the open session (the lookup is the caller's): "from_file"
// "from_file is required" without `fromFile`. Blocking (the image walk).
WorkspaceResult<CompletionLinkOut> completion_link(const WorkspaceSession& session, const CompletionLinkForm& form);
// The attribute completion of `form`: the candidates of the token's class, ranked by match and
// use. Reads the index only.
CompletionAttrsOut completion_attrs(const WorkspaceSession& session, const CompletionAttrsForm& form);

}  // namespace vnkn_serve::workspace::completion
