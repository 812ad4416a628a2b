// Stable issue ids and the selection of a fix request.

#include "vantle_publish/workspace_lint.hpp"

namespace vantle_publish::workspace_lint {

std::string issue_id(std::string_view path, std::string_view kind, std::uint32_t line) {
    return std::string(path) + "#" + std::string(kind) + "#" + std::to_string(line);
}

// The column tells apart issues of one kind on one line, as in "a.md#inner_link#3:5" and
// "a.md#inner_link#3:20".
std::string issue_id_at(std::string_view path, std::string_view kind, std::uint32_t line, std::uint32_t column) {
    return issue_id(path, kind, line) + ":" + std::to_string(column);
}

// The scopes "issues" and "paths" also select unfixable issues, which the caller must sort out; an
// unknown scope selects nothing.
bool issue_matches_scope(const LintIssue& issue, std::string_view scope, const std::set<std::string>& issue_ids,
                         const std::set<std::string>& paths) {
    if (scope == "all_fixable") return issue.fixable;
    if (scope == "issues") return issue_ids.contains(issue.id);
    if (scope == "paths") return paths.contains(issue.path);
    return false;
}

}  // namespace vantle_publish::workspace_lint
