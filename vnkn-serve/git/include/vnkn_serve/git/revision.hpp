#pragma once
// History pages, commit patches, neighbours, and export and restore of revisions.

#include <filesystem>
#include <optional>
#include <string>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/records.hpp"

namespace vnkn_serve::git::revision {

// Twelve commits per page, newest first; `offset` is the last id of the previous page.
Result<GitHistoryOut> history(const std::filesystem::path& work_dir, const std::optional<std::string>& offset);
Result<GitRevisionDiffOut> revision_diff(const std::filesystem::path& work_dir, const std::string& oid);
Result<GitRevisionSeekOut> revision_seek(const std::filesystem::path& work_dir, const std::string& oid, bool prev);

Result<GitRevisionExportOut> export_revision(const std::filesystem::path& work_dir, const std::string& oid,
                                             const std::filesystem::path& dest_dir);
Result<GitRevisionExportFileOut> export_revision_file(const std::filesystem::path& work_dir, const std::string& oid,
                                                      const std::string& path, const std::filesystem::path& dest_dir,
                                                      bool overwrite);

Status restore_revision(const std::filesystem::path& work_dir, const std::string& oid);
Status restore_revision_file(const std::filesystem::path& work_dir, const std::string& oid, const std::string& path,
                             bool force);

}  // namespace vnkn_serve::git::revision
