#pragma once
// The Markdown notes of a workspace that the front-matter lint reads.

#include <filesystem>
#include <vector>

#include "base/err/error.hpp"

namespace vantle_publish::lint {

// Every regular Markdown file below `root` that the index admits (judged on its path relative to
// `root`), in the order the file system lists them; links are not followed and folders that
// cannot be read are passed over, so a missing root gives none. A root that is itself a Markdown
// file gives that file (none when its name is one the index leaves out); any other file fails
// with "file is not a markdown: {root}".
base::Result<std::vector<std::filesystem::path>> scan_markdown_files(const std::filesystem::path& root);

}  // namespace vantle_publish::lint
