#pragma once
// The content files of a tree, as the index admits them.

#include <filesystem>
#include <vector>

namespace vantle_publish::storage::fs_sync {

// The regular files below `from` (a folder under `content_root`, or the root itself), depth
// first in the order the file system lists them; links are neither followed nor listed, folders
// that cannot be read are passed over, and files `index_ignore` keeps out (judged on their path
// relative to `content_root`) are left out.
std::vector<std::filesystem::path> walk_content_files(const std::filesystem::path& content_root,
                                                      const std::filesystem::path& from);

// One entry of a folder as the walk takes it: a file it keeps, or a folder it walks.
struct ContentEntry {
    std::filesystem::path path;
    bool folder = false;
};

// The entries of `folder` itself (under `content_root`) in the order the file system lists them,
// as walk_content_files takes them: walking each folder among them in turn in its place gives
// walk_content_files(content_root, folder), so the folders may be walked side by side.
std::vector<ContentEntry> content_entries(const std::filesystem::path& content_root,
                                          const std::filesystem::path& folder);

// Whether `index_ignore` keeps the path (under `content_root`) out of the index.
bool ignored_in_content(const std::filesystem::path& content_root, const std::filesystem::path& path);

}  // namespace vantle_publish::storage::fs_sync
