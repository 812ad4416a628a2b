// The rules across the notes of one run. Every pass visits the notes in list order and finishes
// before the next one starts.

#include <string>
#include <unordered_set>
#include <vector>

#include "base/text/white_space.hpp"
#include "lint/ids.hpp"
#include "lint/times.hpp"
#include "vantle_publish/lint.hpp"
#include "vantle_publish_core/render/util.hpp"

namespace vantle_publish::lint {
namespace {

// Absent and blank values both come out empty, so the rules treat them alike.
std::string trimmed(const std::optional<std::string>& value) {
    return value ? std::string(base::text::trim(*value)) : std::string();
}

bool readable(const MdFileInfo& file) { return !file.issues.yaml; }
bool has_block(const MdFileInfo& file) { return readable(file) && file.block; }

void missing_ids(std::vector<MdFileInfo>& files, std::unordered_set<std::string>& known, const IdExists& id_exists) {
    for (auto& file : files) {
        if (!readable(file)) continue;
        const char* reason = nullptr;
        if (!file.block)
            reason = "meta.id: missing (no frontmatter)";
        else if (trimmed(file.meta.id).empty())
            reason = "meta.id: missing";
        if (!reason) continue;
        std::string id = generate_unique_id(known, id_exists);
        // The slot gets a copy and the meta the id itself, so the later passes see the note as it
        // will be once fixed.
        file.issues.id = IssueItem{reason, id};
        file.meta.id = std::move(id);
    }
}

// The first note in list order keeps a shared id and each later one gets a new id: with a, b, a
// the third note changes. The ids are copied up front, so the comparison is between the ids as
// they stood before this pass.
void duplicate_ids(std::vector<MdFileInfo>& files, std::unordered_set<std::string>& known, const IdExists& id_exists) {
    std::vector<std::string> ids;
    ids.reserve(files.size());
    for (const auto& file : files) ids.push_back(trimmed(file.meta.id));
    std::unordered_set<std::string> earlier;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto& file = files[i];
        if (has_block(file) && !ids[i].empty() && earlier.contains(ids[i])) {
            std::string id = generate_unique_id(known, id_exists);
            file.issues.id = IssueItem{"meta.id: repeat", id};
            file.meta.id = std::move(id);
        }
        // A note with a YAML finding adds an empty string here, which the emptiness check above
        // keeps from ever matching.
        earlier.insert(ids[i]);
    }
}

// Once the first two branches are passed, meta.created_at holds a value: that of created_at if the
// key exists, otherwise that of date. With both keys the legacy line only has to go; with date
// alone its value moves over. The meta itself is not changed, so update_times still sees no
// creation time for a note that lacks one.
void creation_times(std::vector<MdFileInfo>& files) {
    for (auto& file : files) {
        if (!readable(file)) continue;
        const auto& meta = file.meta;
        if (!file.block) {
            file.issues.created_at = IssueItem{"meta.created_at: missing (no frontmatter)", file.file_time};
        } else if (!meta.created_at) {
            file.issues.created_at = IssueItem{"meta.created_at: missing", file.file_time};
        } else if (meta.has_date_key && meta.has_created_at_key) {
            file.issues.legacy_date = IssueItem{"meta.created_at: remove duplicate legacy date key", std::nullopt};
        } else if (meta.has_date_key) {
            file.issues.created_at = IssueItem{"meta.created_at: migrate legacy date key", meta.created_at};
        }
    }
}

// Nothing for an absent text and for one that does not parse, so such a time takes no part in the
// order check.
std::optional<base::time::Instant> parsed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return vantle_publish_core::render::util::try_parse_datetime(*text, nullptr);
}

// At most one finding per note, and the first match wins: wrong order, then refresh, then the
// legacy key. With refresh on, the legacy branches are therefore not reached.
void update_times(std::vector<MdFileInfo>& files, bool refresh, const std::string& now) {
    const auto local = base::time::Zone::local();
    for (auto& file : files) {
        if (!has_block(file)) continue;
        const auto& meta = file.meta;
        const auto created = parsed(meta.created_at);
        const auto updated = created ? parsed(meta.updated_at) : std::nullopt;
        if (created && updated && *updated < *created) {
            // Both times are shown in the local zone so that differing offsets can be compared by
            // eye; the text as written stands in when that conversion fails.
            std::string reason = "updated_at (" + rfc3339_in_zone(*updated, local).value_or(*meta.updated_at) +
                                 ") must be >= created_at (" +
                                 rfc3339_in_zone(*created, local).value_or(*meta.created_at) + ")";
            // Without refresh there is no value to write, so the finding is shown but not fixable.
            file.issues.updated_at = IssueItem{std::move(reason), refresh ? std::optional(now) : std::nullopt};
        } else if (refresh) {
            file.issues.updated_at = IssueItem{"mata.updated_at: force refresh to now", now};
        } else if (meta.has_updated_key && meta.has_updated_at_key) {
            file.issues.legacy_updated =
                IssueItem{"meta.updated_at: remove duplicate legacy updated key", std::nullopt};
        } else if (meta.has_updated_key && meta.updated_at) {
            file.issues.updated_at = IssueItem{"meta.updated_at: migrate legacy updated key", meta.updated_at};
        }
    }
}

// A slug must be unique across the run, except "index", which must be unique only within its
// folder: a/x.md and b/y.md may both use it, a second note in a may not. The first note in list
// order keeps the slug.
void duplicate_slugs(std::vector<MdFileInfo>& files) {
    std::unordered_set<std::string> slugs;
    std::unordered_set<std::string> index_dirs;
    for (auto& file : files) {
        if (!has_block(file)) continue;
        const std::string slug = trimmed(file.meta.slug);
        if (slug.empty()) continue;
        if (slug == "index") {
            if (!index_dirs.insert(file.dir).second)
                file.issues.slug = IssueItem{"meta.slug: repeat (index)", "remove"};
        } else if (!slugs.insert(slug).second) {
            file.issues.slug = IssueItem{"meta.slug: repeat", "remove"};
        }
    }
}

}  // namespace

// The time is taken once, so refreshed notes share it. Existing ids are all collected before any
// is generated, or a new id could match one further down the list. Missing ids are filled before
// duplicates are sought.
void MdFileList::lint_all() {
    const std::string now = now_local();
    std::unordered_set<std::string> known;
    for (const auto& file : files) {
        if (std::string id = trimmed(file.meta.id); !id.empty()) known.insert(std::move(id));
    }
    missing_ids(files, known, options.id_exists);
    duplicate_ids(files, known, options.id_exists);
    creation_times(files);
    update_times(files, options.refresh_updated_at, now);
    duplicate_slugs(files);
}

}  // namespace vantle_publish::lint
