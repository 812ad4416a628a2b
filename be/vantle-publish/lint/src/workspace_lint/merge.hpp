#pragma once
// The report's issues grouped by note.

#include <map>
#include <string>
#include <vector>

#include "vantle_publish/workspace_lint.hpp"

namespace vantle_publish::workspace_lint {

// Files by path, and each file's issues stably by line, then by code (byte order).
std::vector<LintFileResult> merge_file_issues(std::map<std::string, std::vector<LintIssue>> by_path);

}  // namespace vantle_publish::workspace_lint
