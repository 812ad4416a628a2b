#pragma once
// The front matter of a workspace's Markdown notes, checked and repaired in place.
//
// A lint run reads the keys the publisher relies on (`id`, `slug`, `created_at`, `updated_at`
// and the legacy `date` and `updated`) from each note's front-matter block, applies the rules
// across all notes of the run (missing and duplicate ids, missing or legacy dates, `updated_at`
// before `created_at`, duplicate slugs) and can write the repairs back. Repairs touch only the
// lines of those keys: other keys, their order, comments and the note's body stay as they are.
// Notes are read as UTF-8 with CR LF and lone CR read as LF, and every repaired note is written
// with LF line breaks. Malformed YAML is a finding, never a failure, and such a note is never
// rewritten.
//
// Dates written by the lint are RFC 3339 with whole seconds and the local zone's numeric offset
// (never "Z"); those written by the upkeep on save always carry "+08:00" (Asia/Shanghai). New ids
// are random version-4 UUIDs.
//
// All operations block the calling thread on file work; none keeps state between calls except
// the automatic fix's record of its own writes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}
namespace vantle_publish_core::index {
class PostIndex;
}

namespace vantle_publish::lint {

// Where a note's front-matter block lies: from `start` (always 0) to `end`, the first byte after
// the closing fence line and its line break.
struct FrontmatterBlock {
    std::string open_fence;   // "---", "..." or "+++"
    std::string close_fence;  // always equal to open_fence
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const FrontmatterBlock&, const FrontmatterBlock&) = default;
};

// The keys read from one block. `created_at` falls back to the key `date` and `updated_at` to
// `updated` only when the newer key is not present at all.
struct MdMetaParsed {
    std::optional<std::string> id{};    // a YAML string, or a number in its decimal form
    std::optional<std::string> slug{};  // YAML strings only
    std::optional<std::string> created_at{};
    std::optional<std::string> updated_at{};
    bool has_date_key = false;
    bool has_created_at_key = false;
    bool has_updated_key = false;
    bool has_updated_at_key = false;
    friend bool operator==(const MdMetaParsed&, const MdMetaParsed&) = default;
};

// Front matter that is not one YAML mapping.
struct YamlParseIssue {
    std::string message;     // "parse frontmatter yaml failed: {error}"
    std::string error;       // the parser's message
    std::uint32_t line = 1;  // in the file, from 1
};

// One finding: the text shown, and the value a fix writes ("remove" for a duplicate slug).
struct IssueItem {
    std::string reason;
    std::optional<std::string> new_value;
};

// The findings of one note, at most one per slot.
struct Issues {
    std::optional<YamlParseIssue> yaml;
    std::optional<IssueItem> id;
    std::optional<IssueItem> created_at;
    std::optional<IssueItem> updated_at;
    std::optional<IssueItem> slug;
    std::optional<IssueItem> legacy_date;
    std::optional<IssueItem> legacy_updated;
};

// One reportable finding.
struct MetaIssueEntry {
    // "yaml_parse", "set_id", "set_created_at", "set_updated_at", "remove_slug",
    // "remove_legacy_date" or "remove_legacy_updated"
    std::string_view action;
    std::string code;           // "meta.id.missing", "meta.frontmatter.invalid", ...
    std::string_view severity;  // "error" or "warning"
    bool fixable = false;
    std::string message;
    std::optional<std::string> new_value;
    std::optional<std::string> raw;  // the YAML parser's message, for YAML findings
    std::uint32_t line = 1;
};

// One Markdown note under lint.
struct MdFileInfo {
    std::filesystem::path path;
    std::string dir;  // the parent folder as text; "index" slugs clash only within one
    MdMetaParsed meta;
    std::optional<FrontmatterBlock> block;
    Issues issues;
    // The note's creation time (its modification time where the file system keeps none), as
    // RFC 3339 in the local zone.
    std::string file_time;

    bool has_issue() const;
    // A filled id, created_at or updated_at slot with a value, or any filled slug or legacy slot.
    bool has_fixable_issue() const;
    // One entry per filled slot: YAML, id, created_at, updated_at, slug, legacy date, legacy updated.
    std::vector<MetaIssueEntry> meta_issue_entries() const;
    // The path below `content_root` ("notes/a.md"); "strip content root: {path}" when outside.
    base::Result<std::string> work_rel_path(const std::filesystem::path& content_root) const;
    // The front-matter lines (fences included) with every fix applied to `text` (the note's
    // current LF text); nothing when there is nothing to write.
    std::optional<std::vector<std::string>> get_fixed_meta_lines_for_content(std::string_view text) const;
    // Re-reads the note and writes the fixes into it (temporary file in the staging folder of
    // `work_dir`, the folder the note lies in), answering the SHA-256 hex of what was written;
    // nothing when nothing was to be written or when the note changed on disk after it was
    // re-read (a save meanwhile is kept as saved). Failures: "read file failed: {path}", "read
    // metadata: {path}", "write file failed: {path}", each with the I/O error as cause.
    base::Result<std::optional<std::string>> write_back(const std::filesystem::path& work_dir) const;
};

struct LintOptions {
    // Whether an id is already taken outside the run.
    std::function<bool(std::string_view)> id_exists;
    // Set `updated_at` of every note to now.
    bool refresh_updated_at = false;
};

struct MdFileList {
    std::vector<MdFileInfo> files;  // in the order added; the first of two duplicates keeps its value
    LintOptions options;

    // Reads one note. Failures: "read file failed: {path}", "read metadata: {path}",
    // "read modified: {path}", each with the I/O error as cause.
    base::Result<void> add_file(const std::filesystem::path& path);
    // Fills the finding slots of every note.
    void lint_all();
};

// The notes of one workspace (or one note of it) with default options.
struct MetaLintBatch {
    MdFileList list;
    std::filesystem::path work_dir;

    // Every Markdown note below `work_dir` that the index admits (paths judged relative to it), or
    // only `only_path` (relative to `work_dir`, leading "/" ignored) when given and it is an existing
    // file the index admits. `only_path` goes through the workspace path guard: a path leading
    // outside fails with the guard's message. A missing folder gives an empty batch; a `work_dir`
    // that is a file other than Markdown fails with "file is not a markdown: {path}"; reading a
    // note fails as MdFileList::add_file does (the first failure in walk order). The notes are read
    // side by side on the process's worker pool, so this is not to be called from a job of that pool.
    static base::Result<MetaLintBatch> scan(const std::filesystem::path& work_dir,
                                            const std::optional<std::string>& only_path);
    void lint_all() { list.lint_all(); }
    // False when the note has no fixable finding; else writes it back and answers true (also when
    // there turned out to be nothing to write).
    base::Result<bool> write_back_if_needed(const MdFileInfo& file) const;
};

// Whether the extension is "md" in any letter case (".MD" is Markdown, ".markdown" is not).
bool is_markdown_path(const std::filesystem::path& path);

// The note's text (any line breaks; LF on return) with a front-matter block holding an `id`
// (a new UUID when missing or blank) and a `created_at` (now, when none was read, a legacy
// `date` counting as one), and with `refresh_updated_at` an `updated_at` of now; times are
// RFC 3339 in Asia/Shanghai. Front matter whose YAML does not parse is left alone. Nothing else
// changes. Fails only when the time zone Asia/Shanghai is missing from the system.
base::Result<std::string> ensure_md_frontmatter_in_memory(std::string text, bool refresh_updated_at);

// The automatic fix of one batch of changed files (absolute paths, in the order given): every
// existing Markdown file among them that does not hold exactly what this fix last wrote to it
// gets `updated_at` set to now and its missing or duplicate id and dates repaired (a new id is
// checked against `index`), and is written back, unless it changed again after it was read (that
// save is kept, and its own change report brings it back). Every file written is recorded with
// the hash of its new content before the call returns, so the change report of that write ends
// the cycle.
// `engine` is the site whose index `index` is; the index answers at once, so no query waits on it.
// Writes stage in the staging folder of `work_dir`, the folder the notes lie in.
// Failures end the batch (files already written stay written): "read file failed: {path}" and the
// other messages of MdFileList::add_file and MdFileInfo::write_back.
base::Result<void> auto_fix_on_update(std::span<const std::filesystem::path> changed_paths,
                                      const vantle_publish_core::engine::PublishEngine& engine,
                                      const vantle_publish_core::index::PostIndex& index,
                                      const std::filesystem::path& work_dir);

}  // namespace vantle_publish::lint
