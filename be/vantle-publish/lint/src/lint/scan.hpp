#pragma once
// The Markdown notes of a workspace that the front-matter lint reads, and the reading of one.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/err/error.hpp"
#include "base/time/time.hpp"
#include "lint/note_file.hpp"
#include "vantle_publish/lint.hpp"

namespace vantle_publish::lint {

// Every regular Markdown file below `root` that the index admits (judged on its path relative to
// `root`), in the order the file system lists them; links are not followed and folders that
// cannot be read are passed over, so a missing root gives none. A root that is itself a Markdown
// file gives that file (none when its name is one the index leaves out); any other file fails
// with "file is not a markdown: {root}".
base::Result<std::vector<std::filesystem::path>> scan_markdown_files(const std::filesystem::path& root);

// A file a lint run looks at.
struct ScanTarget {
    std::filesystem::path path;
    // Whether the index admits it, so that its front matter is linted: always for the files of a
    // walk; for the one file of an `only_path`, unless the ignore rule leaves its path out.
    bool admitted = true;
};

// The files of MetaLintBatch::scan: the Markdown notes below `work_dir`, or the one existing
// regular file `only_path` (no Markdown test). Failures as MetaLintBatch::scan.
base::Result<std::vector<ScanTarget>> scan_targets(const std::filesystem::path& work_dir,
                                                   const std::optional<std::string>& only_path);

// The note as the list holds it, from what was read; its file time in `zone`.
MdFileInfo file_info(const std::filesystem::path& path, const NoteRead& note, const base::time::Zone& zone);

}  // namespace vantle_publish::lint
