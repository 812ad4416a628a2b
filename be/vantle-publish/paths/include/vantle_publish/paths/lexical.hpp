#pragma once
// Paths taken apart and put together without the file system.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantle_publish::paths {

// "." dropped, ".." removing the last name kept (nothing when none is kept), empty components
// and a trailing separator dropped; the root and every other name kept in order.
std::filesystem::path normalize_lexically(const std::filesystem::path& path);

// Whether `path` begins with every component of `root`, compared one by one.
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& root);

// The components of `path` after those of `root` (`path` must start with them).
std::filesystem::path below_root(const std::filesystem::path& path, const std::filesystem::path& root);

// The text of `below_root` read off the paths' text, when `path` is the text of `root` (which does
// not end in a separator), one separator and names joined by single separators, as a walk of
// `root` makes them; nothing for any other path (which `below_root` takes apart).
std::optional<std::string_view> plain_text_below_root(const std::filesystem::path& path,
                                                      const std::filesystem::path& root);

// `path` with its root left out, joined under `folder`; nothing when it holds a ".." component,
// so the result never leads out of `folder` by its name.
std::optional<std::filesystem::path> join_inside(const std::filesystem::path& folder,
                                                 const std::filesystem::path& path);

// The path as text for messages and settings, invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace vantle_publish::paths
