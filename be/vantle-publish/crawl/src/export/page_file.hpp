#pragma once
// The file of an exported page under the dist folder: its path from the page's storage path, the
// paths refused as unsafe, and the write, which follows no link inside the dist folder and leaves
// either the old file or the whole new one (a file that was not there is written in place, and
// removed again when its write fails).

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/err/error.hpp"
#include "base/os/unique_fd.hpp"
#include "vantle_publish_core/export/link_meta.hpp"

namespace vantle_publish_core::export_::page_file {

// The page's storage path (its hash path when it has one, else its path), "index.html" added
// after a trailing "/", without leading "/": /docs/ gives docs/index.html, / gives index.html.
std::string page_file_path(const link_meta::LinkMeta& meta);

// Whether the path may be written under the dist folder: no empty, "." or ".." segment, no NUL,
// no backslash.
bool is_safe_page_path(std::string_view path);

// The page files of one crawl under its dist folder. The dist folder and the folders pages were
// written to stay open for the pages after them, so a page mostly costs the file's own calls; when
// `kKeptFolders` folders are open they are all let go. Used one page at a time.
class PageFiles {
public:
    static constexpr std::size_t kKeptFolders = 64;

    explicit PageFiles(std::string dist_dir);

    // Writes `html` to the safe relative `path` under the dist folder, making missing folders.
    // Errors: "ensure directory ready failed" over the cause (a folder that cannot be made or
    // opened, a link in its place), "create file failed: {file}" over the cause.
    base::Result<void> write(std::string_view path, std::string_view html);

private:
    std::string dist_dir_;
    base::os::UniqueFd dist_;
    std::unordered_map<std::string, base::os::UniqueFd> folders_;
};

}  // namespace vantle_publish_core::export_::page_file
