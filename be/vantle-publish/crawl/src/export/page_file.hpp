#pragma once
// The file of an exported page under the dist folder: its path from the page's storage path, the
// paths refused as unsafe, and the write, which follows no link inside the dist folder and leaves
// either the old file or the whole new one.

#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "vantle_publish_core/export/link_meta.hpp"

namespace vantle_publish_core::export_::page_file {

// The page's storage path (its hash path when it has one, else its path), "index.html" added
// after a trailing "/", without leading "/": /docs/ gives docs/index.html, / gives index.html.
std::string page_file_path(const link_meta::LinkMeta& meta);

// Whether the path may be written under the dist folder: no empty, "." or ".." segment, no NUL,
// no backslash.
bool is_safe_page_path(std::string_view path);

// Writes `html` to the safe relative `path` under `dist_dir`, making missing folders. Errors:
// "ensure directory ready failed" over the cause (a folder that cannot be made or opened, a link
// in its place), "create file failed: {file}" over the cause.
base::Result<void> write_page_file(const std::string& dist_dir, std::string_view path, std::string_view html);

}  // namespace vantle_publish_core::export_::page_file
