#pragma once
// The success envelopes of the git routes, each declared once by its name and the record
// its `data` holds.

#include <string>

#include "envelopes/named_envelopes.hpp"
#include "vnkn_serve/git/clone.hpp"
#include "vnkn_serve/git/records.hpp"

namespace vnkn_serve::httpd {

using OkGitStatus = Ok<"OkGitStatus", git::GitStatusOut>;
using OkGitStatusDetail = Ok<"OkGitStatusDetail", git::GitStatusDetailOut>;
using OkGitText = Ok<"OkGitText", std::string>;
using OkGitDiff = Ok<"OkGitDiff", git::GitDiffOut>;
using OkGitClone = Ok<"OkGitClone", git::repo::CloneOut>;
using OkGitHistory = Ok<"OkGitHistory", git::GitHistoryOut>;
using OkGitRevisionDiff = Ok<"OkGitRevisionDiff", git::GitRevisionDiffOut>;
using OkGitRevisionSeek = Ok<"OkGitRevisionSeek", git::GitRevisionSeekOut>;
using OkGitRevisionExport = Ok<"OkGitRevisionExport", git::GitRevisionExportOut>;
using OkGitRevisionExportFile = Ok<"OkGitRevisionExportFile", git::GitRevisionExportFileOut>;
using OkGitSyncStatus = Ok<"OkGitSyncStatus", git::GitSyncStatusOut>;
using OkGitSync = Ok<"OkGitSync", git::GitSyncOut>;
using OkGitTag = Ok<"OkGitTag", git::GitTagOut>;
using OkGitConflictRead = Ok<"OkGitConflictRead", git::GitConflictReadOut>;
using OkGitIgnorePreview = Ok<"OkGitIgnorePreview", git::GitIgnorePreviewOut>;

}  // namespace vnkn_serve::httpd
