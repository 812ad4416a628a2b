// The findings of one note as the editor lists them: action, code, severity and whether a fix
// repairs them.

#include "vantle_publish/lint.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish_core/path_util.hpp"

namespace vantle_publish::lint {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

MetaIssueEntry entry(std::string_view action, std::string code, std::string_view severity, bool fixable,
                     const IssueItem& item) {
    return {action, std::move(code), severity, fixable, item.reason, item.new_value, std::nullopt, 1};
}

}  // namespace

// True for a finding without a fix too, such as a YAML one.
bool MdFileInfo::has_issue() const {
    return issues.yaml || issues.id || issues.created_at || issues.updated_at || issues.slug || issues.legacy_date ||
           issues.legacy_updated;
}

// The id and time slots count only when they hold a value to write. The slug and legacy slots are
// repaired by removing a line, so being set is enough. A YAML finding never counts.
bool MdFileInfo::has_fixable_issue() const {
    const auto valued = [](const std::optional<IssueItem>& slot) { return slot && slot->new_value; };
    return valued(issues.id) || valued(issues.created_at) || valued(issues.updated_at) || issues.slug ||
           issues.legacy_date || issues.legacy_updated;
}

// Rows come in a fixed order, the YAML finding first. Codes for ids and times are chosen by
// searching the reason text that the rules wrote, so rewording a reason there can change the code
// reported here.
std::vector<MetaIssueEntry> MdFileInfo::meta_issue_entries() const {
    std::vector<MetaIssueEntry> out;
    if (const auto& yaml = issues.yaml) {
        out.push_back({"yaml_parse", "meta.frontmatter.invalid", "error", false, yaml->message, std::nullopt,
                       yaml->error, yaml->line});
    }
    if (const auto& id = issues.id) {
        // "meta.id: repeat" gives the duplicate code; both "missing" reasons lack that word and
        // give the missing one.
        out.push_back(entry("set_id", contains(id->reason, "repeat") ? "meta.id.duplicate" : "meta.id.missing", "error",
                            true, *id));
    }
    if (const auto& created = issues.created_at) {
        out.push_back(
            entry("set_created_at",
                  contains(created->reason, "migrate") ? "meta.created_at.migrate" : "meta.created_at.missing", "error",
                  true, *created));
    }
    if (const auto& updated = issues.updated_at) {
        const bool valued = updated->new_value.has_value();
        // An update time earlier than the creation time is meant to reach the last branch. With
        // refresh on it carries a value and is a fixable warning; without, it has no value and is
        // an error with no fix.
        if (contains(updated->reason, "migrate"))
            out.push_back(entry("set_updated_at", "meta.updated_at.migrate", "warning", true, *updated));
        else if (contains(updated->reason, "force refresh"))
            out.push_back(entry("set_updated_at", "meta.updated_at.refresh", "warning", true, *updated));
        else
            out.push_back(
                entry("set_updated_at", "meta.updated_at.invalid", valued ? "warning" : "error", valued, *updated));
    }
    if (const auto& slug = issues.slug)
        out.push_back(entry("remove_slug", "meta.slug.duplicate", "warning", true, *slug));
    if (const auto& date = issues.legacy_date)
        out.push_back(entry("remove_legacy_date", "meta.created_at.legacy_remove", "warning", true, *date));
    if (const auto& updated = issues.legacy_updated)
        out.push_back(entry("remove_legacy_updated", "meta.updated_at.legacy_remove", "warning", true, *updated));
    return out;
}

base::Result<std::string> MdFileInfo::work_rel_path(const std::filesystem::path& content_root) const {
    // The prefix check comes first because below_root is only meaningful for a path under the
    // content root; a path elsewhere is a failure that names it.
    if (!paths::starts_with_components(path, content_root))
        return base::err::fail("strip content root: " + paths::path_text(path));
    return vantle_publish_core::path_util::work_rel_from_os_rel(
        paths::path_text(paths::below_root(path, content_root)));
}

}  // namespace vantle_publish::lint
