#pragma once
// The file operations of a workspace: each takes the work-dir and a work-dir relative path as
// the client sent them, passes them through the path guard and answers its record or an FsError.
// Synchronous and blocking; no state is kept between calls.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/os/unique_fd.hpp"
#include "quillo_utils/fs_error.hpp"
#include "quillo_utils/write_turns.hpp"

namespace vnkn_serve::fs {

// One entry of a folder.
struct DirEntryOut {
    std::string name;  // the file name, invalid UTF-8 replaced
    std::string path;  // work-dir relative, "/"-separated
    bool is_dir = false;
};

struct ListDirOut {
    std::string path;  // the normalised folder path, "" for the work-dir
    std::vector<DirEntryOut> entries;
};

struct FileContentOut {
    std::string path;
    std::string content;  // newlines normalised
};

struct FileStatOut {
    std::string path;
    bool is_dir = false;         // links followed
    std::uint64_t mtime_ms = 0;  // 0 when unknown or before the epoch
    std::uint64_t size = 0;
};

struct FileMetaOut {
    std::string id;
    std::string title;
    std::string summary;
    std::vector<std::string> tags;
    bool has_explicit_id = false;  // the front matter declares an id of its own
};

struct RawFile {
    std::filesystem::path path;  // canonical
    std::string bytes;
};

using WorkDir = std::filesystem::path;

// One level of a folder without hidden folders, dependency folders and build output: folders
// first, then by the lower-cased name.
FsResult<ListDirOut> list_dir(const WorkDir& work_dir, std::string_view rel);

// A UTF-8 text file with its newlines normalised.
FsResult<FileContentOut> read_file(const WorkDir& work_dir, std::string_view rel);

// Stores `content` (newlines normalised; for a Markdown note with `maintain_frontmatter` its
// front matter kept up to date) whole, replacing the file in one step under its turn of `turns`,
// and answers what was stored. Missing folders are made; on failure they are taken back again.
FsResult<FileContentOut> write_file(const WorkDir& work_dir, std::string_view rel, std::string content,
                                    bool maintain_frontmatter, WriteTurns& turns);

// A new folder, or a new file (a Markdown note starts with fresh front matter, anything else
// empty). Never replaces or truncates what exists ("exists").
FsResult<DirEntryOut> create_item(const WorkDir& work_dir, std::string_view rel, bool is_dir);

// Moves an entry (a symbolic link itself, not its target); never replaces an entry at `to`.
FsResult<DirEntryOut> rename_item(const WorkDir& work_dir, std::string_view from, std::string_view to);

// Removes an entry (a folder with everything below it; a symbolic link itself). The work-dir
// itself is refused.
FsResult<void> delete_item(const WorkDir& work_dir, std::string_view rel);

FsResult<FileStatOut> stat_item(const WorkDir& work_dir, std::string_view rel);

// The note metadata of a Markdown file as the publishing core reads it.
FsResult<FileMetaOut> file_meta(const WorkDir& work_dir, std::string_view rel);

// An open regular file of raw serving, reached through the lenient guard.
class RawSource {
public:
    RawSource(std::filesystem::path path, base::os::UniqueFd fd, std::uint64_t size)
        : path_(std::move(path)), fd_(std::move(fd)), size_(size) {}

    const std::filesystem::path& path() const { return path_; }  // canonical
    std::uint64_t size() const { return size_; }
    // The whole content from the open file.
    FsResult<std::string> read_all();
    // The open file itself, for streaming it.
    base::os::UniqueFd take_fd() { return std::move(fd_); }

private:
    std::filesystem::path path_;
    base::os::UniqueFd fd_;
    std::uint64_t size_;
};

FsResult<RawSource> open_raw(const WorkDir& work_dir, std::string_view rel);
FsResult<RawFile> read_raw(const WorkDir& work_dir, std::string_view rel);

}  // namespace vnkn_serve::fs
