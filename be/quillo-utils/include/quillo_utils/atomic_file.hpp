#pragma once
// File changes that never leave a half-done state behind: whole-file replacement through a
// flushed temporary file, creation that never touches an existing entry, moves that never
// replace one, and folder creation that can be taken back. Temporary files are made without a
// name where the file system allows it; a name they take on the way starts with
// kStagingPrefix, which listings and git leave out.

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/os/unique_fd.hpp"
#include "quillo_utils/write_turns.hpp"

namespace vnkn_serve::fs {

// The start of every name a temporary file or a folder being removed takes; the folder of that
// name at the top of a work-dir is its staging folder.
inline constexpr std::string_view kStagingPrefix = ".quillo-tmp";

// Whether a replacement reaches the disk before it takes the entry's place: `durable` flushes the
// file and then the folder, so the new content survives a power loss; `cached` leaves both to the
// kernel, so a crash of the process still leaves the old or the whole new file but a power loss
// may not, at a small fraction of the cost (for files regenerated anyway, such as exported pages).
enum class Flush { durable, cached };

// Replaces or creates the entry `name` of the folder `dir` with `bytes`: a temporary file is
// written, flushed to disk and renamed over the entry, so a reader sees the old or the new
// content, never a mix. An existing file keeps its permission bits; a new one gets 0666 before
// the umask. The temporary file takes a name only for the final rename: in `staging` (a
// StagingFolder) when given, else beside the entry. A link at `name` is
// replaced itself, never followed.
std::error_code replace_file_at(int dir, const std::string& name, std::string_view bytes, int staging = -1,
                                Flush flush = Flush::durable);
std::error_code replace_file(const std::filesystem::path& target, std::string_view bytes);
// replace_file with the content `parts` give one after the other, written without joining them.
std::error_code replace_file(const std::filesystem::path& target, std::span<const std::string_view> parts, Flush flush);

// A file as one read of it found it: its identity, size and modification time, and its bytes.
struct FileSeen {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_s = 0;
    std::int64_t modified_ns = 0;
    std::string bytes;
    // `st` of the descriptor that `bytes` were read from.
    static FileSeen of(const struct stat& st, std::string bytes);
};

// Whether the entry `name` of `dir` (not followed when a link) is a file that still is `seen`:
// its identity, size and modification time first, then its bytes.
bool entry_is_seen(int dir, const std::string& name, const FileSeen& seen);

// The outcome of a conditional replacement: put in place, or left alone because the entry is no
// longer the file that was read (changed, replaced or removed meanwhile).
enum class Committed { written, changed };

// replace_file_at for a read-modify-write: `bytes` take the place of `name` only while the entry
// still is `seen`. The new file is swapped with the entry in one step (RENAME_EXCHANGE) and the
// entry taken out is then compared with `seen`; when it differs it is swapped back, so a save that
// landed before the swap is kept and one that lands after it replaces the new file as any later
// save would. Where the file system cannot swap, the entry is compared first and then replaced.
// With `turns`, the entry's turn is held from the comparison to the end, so a save of the service
// that takes it too lands before (and is kept) or after; a save by another program in the moment
// between a swap and the swap back is the one it can lose.
std::expected<Committed, std::error_code> replace_file_if_unchanged_at(int dir, const std::string& name,
                                                                       std::string_view bytes, const FileSeen& seen,
                                                                       int staging = -1, WriteTurns* turns = nullptr);

// What commits of many files leave to their end: each folder's flush to disk, once per folder
// instead of once per file, and the removal of the old files the swaps took out of place, handed
// to `run` as they come when it is given (so a commit does not wait for it). `finish` (or this
// going away) makes the removals `run` has not started yet itself, waits for the others and
// flushes the folders. Until then a power loss may undo a
// replacement (the entry then holds the old file, whole); a new file's bytes are on disk before it
// takes its place either way. An old file not removed yet lies in the staging folder under a
// staging name, where the next staging folder's opening removes it should the process end first.
//
// Given `file_system` (any descriptor on it, open before the first file is staged), the staged
// files of the batch on that file system (StagedFile::write_at with the batch) are flushed
// together: the first commit whose file is not on disk yet flushes the whole file system once
// (syncfs, which reports the write-back errors since that descriptor was opened, then an fsync of
// it for what syncfs left in the disk's cache), which takes every file staged
// by then to the disk at the cost of one flush instead of one per file. The batch holds its own
// descriptor; it may be used by any thread.
class CommitBatch {
public:
    using Run = std::function<void(std::function<void()>)>;
    explicit CommitBatch(Run run = {}, int file_system = -1);
    CommitBatch(const CommitBatch&) = delete;
    CommitBatch& operator=(const CommitBatch&) = delete;
    ~CommitBatch();

    // Takes note of the folder `dir` (by its identity; a descriptor of its own is kept).
    void add_folder(int dir);
    // Removes the entry `name` of the folder `dir`, on `run` when given, else at once.
    void remove(int dir, std::string name);
    // Waits for the removals, flushes every folder noted and forgets them.
    void finish();

private:
    friend class StagedFile;
    struct Folder {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        base::os::UniqueFd fd;
    };
    struct Removals;  // shared with the work handed to `run`, which may outlive this
    struct Flushes;   // the flushes of the file system shared by the staged files
    Run run_;
    std::vector<Folder> folders_;
    std::shared_ptr<Removals> removals_;
    std::unique_ptr<Flushes> flushes_;
};

// replace_file in two steps: `write` writes the bytes to a temporary file and flushes them to
// disk, `commit` (once) puts it in place of `target`. Until then the entry is untouched; a staged
// file that goes without a commit leaves nothing behind.
class StagedFile {
public:
    static std::expected<StagedFile, std::error_code> write(const std::filesystem::path& target,
                                                            std::string_view bytes);
    // The same for `name` of the folder `dir` (held open by the staged file), put in place as
    // replace_file_at does with `staging`, which must outlive the commit. With `batch` (made with
    // a file system, and outliving the commit), a file on that file system is written but not
    // flushed: its commit with the batch waits for the batch's flush; one elsewhere is flushed here.
    static std::expected<StagedFile, std::error_code> write_at(int dir, const std::string& name, std::string_view bytes,
                                                               int staging = -1, CommitBatch* batch = nullptr);
    // A staged file of `name` of the folder `dir` that starts empty and takes its bytes through
    // `append`, call after call, for content written as it is made; the commit flushes it to disk
    // before it takes the entry's place, as `write_at` does.
    static std::expected<StagedFile, std::error_code> begin_at(int dir, const std::string& name, int staging = -1);
    StagedFile(StagedFile&&) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    // Writes `bytes` after those the file holds; before the commit only.
    std::error_code append(std::string_view bytes);
    std::error_code commit();
    // The commit of replace_file_if_unchanged_at: in place only while the entry still is `seen`.
    // With `batch`, the folder's flush and the old file's removal are left to it; a file staged
    // with it is flushed by it first.
    std::expected<Committed, std::error_code> commit_if_unchanged(const FileSeen& seen, WriteTurns* turns = nullptr,
                                                                  CommitBatch* batch = nullptr);

private:
    struct State;
    explicit StagedFile(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Creates `name` in `dir` holding `bytes`, complete when it appears; `errc::file_exists` when
// any entry (a dangling link too) is already there, which is left untouched.
std::error_code create_new_file_at(int dir, const std::string& name, std::string_view bytes);
std::error_code create_new_file(const std::filesystem::path& target, std::string_view bytes);

// Moves the entry `from` (a link itself, not its target) to `to` in one step of the file
// system; `errc::file_exists` when `to` exists, which is left untouched. Where the file
// system cannot refuse replacement itself, a file is hard-linked then unlinked and a folder
// is renamed after a check (rename never replaces a folder that holds anything).
std::error_code rename_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to);
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the folder `name` of `dir` with all it holds, without following any link: it is first
// moved aside under a staging name (into `staging` when given, else beside it), so nobody sees it
// half removed; when the removal fails, what is left goes back to its name.
std::error_code remove_folder_at(int dir, const std::string& name, int staging = -1);

// Holds the lock on the folder or file `path` that tells remove_left_over it is in use; -1 when
// it cannot be opened.
base::os::UniqueFd hold_in_use(const std::filesystem::path& path);

// Removes every entry of the folder `dir` whose name starts with `prefix` (every entry for an
// empty one) and that no live holder locks (hold_in_use, or a temporary file being written), with
// all it holds and without following links: what a killed writer left.
void remove_left_over(const std::filesystem::path& dir, std::string_view prefix);

// The staging folder of a work-dir, for as long as a change uses it: opened (made when missing)
// without following a link and held in use (a lock shared by every change using it, which
// remove_left_over respects as it does hold_in_use's). When no other change uses it, what crashed writers left in it
// (entries no live writer holds) is removed first. It is removed again when the last change
// using it goes and nothing is left in it. Without one (it cannot be made), `fd` is -1 and
// changes stage beside their target. May wait while another change clears it.
class StagingFolder {
public:
    explicit StagingFolder(int root);
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder();
    int fd() const { return fd_.get(); }

private:
    int root_;
    base::os::UniqueFd fd_;
};

// The folders made to create a path: unless `keep` is called they are removed again, innermost
// first, when this goes away (only while they are still empty, so nothing placed in them by
// someone else is lost).
class MadeDirs {
public:
    MadeDirs() = default;
    MadeDirs(MadeDirs&& other) noexcept = default;
    MadeDirs& operator=(MadeDirs&&) = delete;
    MadeDirs(const MadeDirs&) = delete;
    MadeDirs& operator=(const MadeDirs&) = delete;
    ~MadeDirs();

    // Opens the folder `name` of `dir` without following a link, making it (0777 before the
    // umask) when it is missing.
    std::expected<base::os::UniqueFd, std::error_code> descend(int dir, const std::string& name);
    // Creates `dir` and its missing ancestors; an existing folder is fine. On failure the folders
    // made so far are removed again.
    std::error_code create(const std::filesystem::path& dir);
    void keep() { made_.clear(); }
    std::size_t count() const { return made_.size(); }

private:
    struct Made {
        base::os::UniqueFd parent;
        std::string name;
    };
    void take_back(std::size_t keep_first);
    std::vector<Made> made_;  // outermost first
};

}  // namespace vnkn_serve::fs
