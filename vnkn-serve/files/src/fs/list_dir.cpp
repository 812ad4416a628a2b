/*
 * Lists one folder of the work dir as entries with name, relative path and folder flag. The path
 * is normalized and opened through the strict guard, then the directory stream is read to its end,
 * dropping hidden and ignored names. What remains is sorted through an index array, folders first
 * and then by lower-cased name, and moved into the result in that order.
 */
#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdint>

#include "base/os/entry_type.hpp"
#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "fs/file_io.hpp"
#include "quillo_utils/fs_ignore.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::fs {
namespace {

// Closes a directory stream.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Dot-folders are hidden but dot-files are not: a folder ".git" is dropped while a file
// ".gitignore" is listed. node_modules and .DS_Store are dropped whatever their type.
bool hidden_by_name(std::string_view name, bool is_dir) {
    return name == "node_modules" || name == ".DS_Store" || (is_dir && name.starts_with('.'));
}

struct Listed {
    DirEntryOut entry;
    std::string key;  // the lower-cased name
};

}  // namespace

FsResult<ListDirOut> list_dir(const WorkDir& work_dir, std::string_view rel_in) {
    const std::string rel = rel_path::normalize_rel_path(rel_in);
    auto folder = detail::open_target(work_dir, rel, Guard::strict);
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (!folder->fd || !S_ISDIR(folder->st.st_mode))
        return fs_fail(fs_code::not_a_dir, detail::display(folder->guarded.path) + " is not a directory");

    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folder->fd.get()));
    if (!dir) return std::unexpected(detail::io(detail::last_error()));
    // After a successful fdopendir the stream owns the descriptor, so it is released here to avoid
    // a second close. On failure the descriptor still belongs to folder.
    folder->fd.release();

    std::vector<Listed> listed;
    while (true) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // must be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return std::unexpected(detail::io(detail::last_error()));
            break;
        }
        const std::string_view raw_name = entry->d_name;
        if (raw_name == "." || raw_name == "..") continue;
        std::string name = base::text::from_utf8_lossy(raw_name);
        // A link counts as no folder, and so does an entry whose type cannot be read.
        const bool is_dir = base::os::entry_type(::dirfd(dir.get()), *entry) == DT_DIR;
        if (hidden_by_name(name, is_dir)) continue;
        std::string child = rel.empty() ? name : rel_path::join_rel(rel, name);
        if (fs_ignore::should_skip_rel_path(child, false)) continue;
        std::string key = base::text::to_lower(name);
        listed.push_back(Listed{DirEntryOut{std::move(name), std::move(child), is_dir}, std::move(key)});
    }

    // Sorting positions moves no strings.
    std::vector<std::uint32_t> order(listed.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // With b.md, the folder Zed and a.md read in that order, order becomes 1, 2, 0. Names
    // differing only in case have equal keys and keep their reading order.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t ia, std::uint32_t ib) {
        const Listed& a = listed[ia];
        const Listed& b = listed[ib];
        if (a.entry.is_dir != b.entry.is_dir) return a.entry.is_dir;
        return a.key < b.key;  // byte order of the UTF-8 text
    });

    ListDirOut out{rel, {}};
    out.entries.reserve(listed.size());
    // Each index occurs once in order, so no entry is moved from twice. This must follow the sort,
    // which reads the entries.
    for (std::uint32_t i : order) out.entries.push_back(std::move(listed[i].entry));
    return out;
}

}  // namespace vnkn_serve::fs
