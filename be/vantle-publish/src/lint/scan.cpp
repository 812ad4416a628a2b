/*
 * Turns a workspace folder, or one chosen path in it, into a batch of parsed notes for the lint.
 * MetaLintBatch::scan settles the list of paths first, then calls add_file for each, which reads
 * the note, parses its front matter and appends one entry. The first note that cannot be read ends
 * the scan with its error, and the partly filled batch is dropped.
 */
#include "lint/scan.hpp"

#include "lint/meta.hpp"
#include "lint/note_file.hpp"
#include "lint/only_path.hpp"
#include "lint/times.hpp"
#include "paths/lexical.hpp"
#include "paths/probe.hpp"
#include "storage/fs_sync/walk.hpp"
#include "vantle_publish/ignore.hpp"
#include "vantle_publish/lint.hpp"

namespace vantle_publish::lint {

namespace fs = std::filesystem;

bool is_markdown_path(const fs::path& path) {
    const std::string ext = path.extension().native();
    // "a.md" and "a.Md" pass; "a.markdown" does not, nor does a file named just ".md", which has
    // no extension for std::filesystem.
    return ext.size() == 3 && ext[0] == '.' && (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D');
}

base::Result<std::vector<fs::path>> scan_markdown_files(const fs::path& root) {
    if (paths::is_regular_file(root)) {
        if (!is_markdown_path(root)) return base::err::fail("file is not a markdown: " + paths::path_text(root));
        if (ignore::index_ignore(root.filename())) return std::vector<fs::path>{};
        return std::vector<fs::path>{root};
    }
    std::vector<fs::path> notes;
    for (auto& file : storage::fs_sync::walk_content_files(root, root)) {
        if (is_markdown_path(file)) notes.push_back(std::move(file));
    }
    return notes;
}

base::Result<void> MdFileList::add_file(const fs::path& path) {
    auto note = read_note(path);
    if (!note) return std::unexpected(std::move(note.error()));
    ParsedMeta parsed = parse_meta(note->text);
    MdFileInfo info;
    info.path = path;
    info.dir = paths::path_text(path.parent_path());
    info.meta = std::move(parsed.meta);
    info.block = std::move(parsed.block);
    // A YAML problem is kept as an issue of this note, so unlike a failed read it does not stop
    // the scan.
    info.issues.yaml = std::move(parsed.yaml_issue);
    info.file_time = rfc3339_in_zone(note->created, base::time::Zone::local()).value_or("");
    files.push_back(std::move(info));
    return {};
}

base::Result<MetaLintBatch> MetaLintBatch::scan(const fs::path& work_dir, const std::optional<std::string>& only_path) {
    MetaLintBatch batch;
    batch.work_dir = work_dir;
    std::vector<fs::path> notes;
    if (only_path) {
        auto only = join_only_path(work_dir, *only_path);
        if (!only) return std::unexpected(std::move(only.error()));
        // A path that is not a regular file, or one the index ignores, leaves the list empty: the
        // caller gets a batch without notes, not an error.
        if (paths::is_regular_file(only->path) && !ignore::index_ignore(only->rel)) notes.push_back(only->path);
    } else {
        auto found = scan_markdown_files(work_dir);
        if (!found) return std::unexpected(std::move(found.error()));
        notes = std::move(*found);
    }
    for (const auto& note : notes) {
        if (auto added = batch.list.add_file(note); !added) return std::unexpected(std::move(added.error()));
    }
    return batch;
}

}  // namespace vantle_publish::lint
