/*
 * Finds the notes to lint and loads each with its parsed front matter and file time. scan_targets
 * chooses the paths, from one given path or a walk of the folder, and marks whether the ignore
 * rules admit them. MetaLintBatch::scan drops those not admitted and reads the rest in parallel
 * through read_note and file_info. Cross-note rules are not applied here; they need the filled
 * list.
 */
#include "lint/scan.hpp"

#include "base/async/parallel.hpp"
#include "lint/meta.hpp"
#include "lint/only_path.hpp"
#include "lint/times.hpp"
#include "vantle_publish/ignore.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/paths/probe.hpp"
#include "vantle_publish/storage/fs_sync/walk.hpp"

namespace vantle_publish::lint {

namespace fs = std::filesystem;

// Takes ".md" in any letter case. A file named just ".md" has no extension for std::filesystem and
// is refused.
bool is_markdown_path(const fs::path& path) {
    const std::string ext = path.extension().native();
    return ext.size() == 3 && ext[0] == '.' && (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D');
}

// A root that is itself a file must be Markdown, else it is an error; an ignored one gives an
// empty list. In a folder, files of other kinds are passed over silently.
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

base::Result<std::vector<ScanTarget>> scan_targets(const fs::path& work_dir,
                                                   const std::optional<std::string>& only_path) {
    std::vector<ScanTarget> targets;
    if (only_path) {
        auto only = join_only_path(work_dir, *only_path);
        if (!only) return std::unexpected(std::move(only.error()));
        // An ignored file is still listed, as not admitted, so a caller can tell it from one that
        // does not exist, for which the list stays empty without an error.
        if (paths::is_regular_file(only->path)) targets.push_back({only->path, !ignore::index_ignore(only->rel)});
        return targets;
    }
    auto found = scan_markdown_files(work_dir);
    if (!found) return std::unexpected(std::move(found.error()));
    targets.reserve(found->size());
    for (auto& path : *found) targets.push_back({std::move(path), true});
    return targets;
}

MdFileInfo file_info(const fs::path& path, const NoteRead& note, const base::time::Zone& zone) {
    ParsedMeta parsed = parse_meta(note.text);
    MdFileInfo info;
    info.path = path;
    info.dir = paths::path_text(path.parent_path());
    info.meta = std::move(parsed.meta);
    info.block = std::move(parsed.block);
    info.issues.yaml = std::move(parsed.yaml_issue);
    // Left empty when the time cannot be written as RFC 3339 in this zone.
    info.file_time = rfc3339_in_zone(note.created, zone).value_or("");
    return info;
}

base::Result<void> MdFileList::add_file(const fs::path& path) {
    auto note = read_note(path);
    if (!note) return std::unexpected(std::move(note.error()));
    files.push_back(file_info(path, *note, base::time::Zone::local()));
    return {};
}

base::Result<MetaLintBatch> MetaLintBatch::scan(const fs::path& work_dir, const std::optional<std::string>& only_path) {
    auto targets = scan_targets(work_dir, only_path);
    if (!targets) return std::unexpected(std::move(targets.error()));
    // Dropped before reading, so an ignored note that cannot be read does not fail the scan.
    std::erase_if(*targets, [](const ScanTarget& t) { return !t.admitted; });

    // The notes are read side by side; the list keeps their order, and the first failure in that
    // order is the answer.
    const auto zone = base::time::Zone::local();
    // One slot per note, sized up front: each task writes only its own index, so no lock is needed
    // and the order does not depend on which read ends first.
    std::vector<std::optional<base::Result<MdFileInfo>>> read(targets->size());
    auto ran = base::async::run_parallel(targets->size(), [&](std::size_t i) -> base::Result<void> {
        const auto& path = (*targets)[i].path;
        auto note = read_note(path);
        read[i] =
            note ? base::Result<MdFileInfo>(file_info(path, *note, zone)) : std::unexpected(std::move(note.error()));
        // The task succeeds even when the read failed; the error waits in its slot, so that timing
        // does not decide which one is returned.
        return {};
    });
    if (!ran) return std::unexpected(std::move(ran.error()));
    MetaLintBatch batch;
    batch.work_dir = work_dir;
    batch.list.files.reserve(read.size());
    for (auto& info : read) {
        // The first star opens the optional, which relies on every task having filled its slot;
        // the second opens the result.
        if (!*info) return std::unexpected(std::move(info->error()));
        batch.list.files.push_back(std::move(**info));
    }
    return batch;
}

}  // namespace vantle_publish::lint
