#include "worktree_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "base/async/processors.hpp"
#include "base/os/unique_fd.hpp"
#include "base/text/case.hpp"
#include "cached_tree_cover.hpp"
#include "index_file.hpp"
#include "path_list.hpp"
#include "tracked_folders.hpp"
#include "vnkn_serve/git/handles.hpp"

namespace vnkn_serve::git::status {

namespace {

constexpr unsigned MAX_THREADS = 16;
// A thread is worth starting for about this many index entries.
constexpr std::size_t ENTRIES_PER_THREAD = 1000;
// A folder with more names is compared in parts of this size, on several threads.
constexpr std::size_t NAMES_PER_TASK = 256;

// What the scan alone knows of a candidate's work-tree status.
enum class Known {
    Nothing,
    Untracked,
    // A regular file whose size is not its entry's (a size of its own, the same file mode): libgit2
    // calls it modified without reading it.
    Modified,
    // Not in its folder, or its folder is gone: deleted, unless an untracked name is its rename.
    Deleted,
};

// A path for the comparison; `folder` when libgit2 matches it against the path list as a
// folder (or a submodule) rather than as a file.
struct Candidate {
    std::string path;
    bool folder;
    Known known = Known::Nothing;
};

// One name of a folder: where it starts in the folder's text of names, NUL-terminated.
struct Name {
    std::uint32_t offset;
    std::uint32_t size;
    unsigned char type;  // from the folder's entry; DT_UNKNOWN when the file system does not say
};

// A folder that has been read; it stays open while its names are compared.
struct Listing {
    base::os::UniqueFd fd;
    std::string path;  // "" for the top folder
    const TrackedFolder* tracked;
    std::string text;  // the names back to back, each followed by a NUL
    std::vector<Name> names;

    const char* c_name(const Name& n) const { return text.data() + n.offset; }
    std::string_view name(const Name& n) const { return {text.data() + n.offset, n.size}; }
};

struct ReadFolder {
    std::shared_ptr<const Listing> parent;  // none for the top folder
    std::string name;
    std::string path;
    const TrackedFolder* tracked;
};

struct CompareNames {
    std::shared_ptr<const Listing> listing;
    std::size_t begin;
    std::size_t end;
};

// What one worker reuses from task to task: the buffer that folders are read into, and the
// lookups and stat data of one part of a folder. A part's names are looked up first, then
// stat'ed, then compared, each step over the whole part, so that the data each step touches
// stays cached across the system calls of the next.
struct Scratch {
    std::vector<char> entries = std::vector<char>(32 * 1024);
    std::vector<const TrackedFile*> files;
    std::vector<unsigned char> skip;
    struct Stat {
        struct stat st;
        bool ok;
    };
    std::vector<Stat> stats;
};

using Task = std::variant<ReadFolder, CompareNames>;

// libgit2 skips ".git" in any case wherever it appears.
bool is_dot_git(std::string_view name) { return base::text::eq_ignore_ascii_case(name, ".git"); }

std::string join(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    if (!folder.empty()) {
        path += folder;
        path += '/';
    }
    path += name;
    return path;
}

bool same_time(const git_index_time& t, const timespec& ts) {
    return t.seconds == static_cast<std::int32_t>(ts.tv_sec) && t.nanoseconds == static_cast<std::uint32_t>(ts.tv_nsec);
}

// libgit2's test: an entry written no earlier than the index file may have changed unseen.
bool racily_clean(const git_index_time& mtime, const timespec& index_mtime, bool nsec) {
    auto index_sec = static_cast<std::int32_t>(index_mtime.tv_sec);
    if (index_sec != mtime.seconds) return index_sec < mtime.seconds;
    return !nsec || static_cast<std::uint32_t>(index_mtime.tv_nsec) <= mtime.nanoseconds;
}

// The file mode as libgit2 canonicalises it; zero for what is neither a file nor a link.
std::uint32_t canonical_mode(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return (st.st_mode & S_IXUSR) ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
    if (S_ISLNK(st.st_mode)) return GIT_FILEMODE_LINK;
    return 0;
}

// Whether the file's stat data is the entry's, field by field as libgit2 compares them before
// it hashes a file (file mode as libgit2 canonicalises it; size, inode and owner in 32 bits).
bool matches_entry(const git_index_entry& e, const struct stat& st) {
    std::uint32_t mode = canonical_mode(st);
    if (mode == 0) return false;
    return e.mode == mode && e.file_size == static_cast<std::uint32_t>(st.st_size) && same_time(e.mtime, st.st_mtim) &&
           same_time(e.ctime, st.st_ctim) && e.ino == static_cast<std::uint32_t>(st.st_ino) &&
           e.uid == static_cast<std::uint32_t>(st.st_uid) && e.gid == static_cast<std::uint32_t>(st.st_gid);
}

// libgit2's shortcut: a file of the same mode whose size differs from a size its entry records
// (an entry of size zero may be one written without its size) is modified, unread.
bool modified_by_size(const git_index_entry& e, const struct stat& st) {
    return S_ISREG(st.st_mode) && e.mode == canonical_mode(st) && e.file_size != 0 &&
           e.file_size != static_cast<std::uint32_t>(st.st_size);
}

// Reads folders and compares names on a few threads that share one stack of tasks.
class Scan {
public:
    Scan(const std::vector<git_index_entry>& entries, const TrackedFolders& folders, timespec index_mtime,
         std::vector<unsigned char>& found, std::stop_token stop)
        : entries_(entries),
          folders_(folders),
          index_mtime_(index_mtime),
          nsec_((git_libgit2_features() & GIT_FEATURE_NSEC) != 0),
          found_(found),
          stop_(std::move(stop)) {}

    // Candidates per thread; none when a tracked folder could not be read or the scan was stopped.
    std::optional<std::vector<std::vector<Candidate>>> run(const std::string& work_tree, unsigned threads) {
        push(ReadFolder{nullptr, work_tree, "", folders_.find("")});
        std::vector<std::vector<Candidate>> out(threads);
        {
            std::vector<std::jthread> helpers;
            for (unsigned i = 1; i < threads; ++i) {
                try {
                    helpers.emplace_back([this, &out, i] { work(out[i]); });
                } catch (const std::system_error&) {
                    break;  // the threads already running do the work
                }
            }
            work(out[0]);
        }
        if (unreadable_.load() || stop_.stop_requested()) return std::nullopt;
        return out;
    }

private:
    void work(std::vector<Candidate>& out) {
        Scratch scratch;
        while (auto task = pop()) {
            if (stop_.stop_requested()) {
                // Drain the stack without work.
            } else if (auto* read = std::get_if<ReadFolder>(&*task))
                read_folder(*read, scratch, out);
            else {
                auto& part = std::get<CompareNames>(*task);
                compare(part.listing, part.begin, part.end, scratch, out);
            }
            finish();
        }
    }

    void read_folder(const ReadFolder& task, Scratch& scratch, std::vector<Candidate>& out) {
        base::os::UniqueFd fd(task.parent ? ::openat(task.parent->fd.get(), task.name.c_str(),
                                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                          : ::open(task.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) {
            unreadable_.store(true);
            return;
        }
        auto listing = std::make_shared<Listing>(Listing{std::move(fd), task.path, task.tracked, {}, {}});
        // The folder's entries straight from the kernel, into the worker's own buffer.
        for (;;) {
            const ssize_t got = ::getdents64(listing->fd.get(), scratch.entries.data(), scratch.entries.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                unreadable_.store(true);
                return;
            }
            if (got == 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const struct dirent64*>(scratch.entries.data() + at);
                at += e->d_reclen;
                std::string_view name = e->d_name;
                if (name == "." || name == ".." || is_dot_git(name)) continue;
                listing->names.push_back(Name{static_cast<std::uint32_t>(listing->text.size()),
                                              static_cast<std::uint32_t>(name.size()), e->d_type});
                listing->text.append(name.data(), name.size() + 1);
            }
        }
        std::size_t n = listing->names.size();
        for (std::size_t begin = NAMES_PER_TASK; begin < n; begin += NAMES_PER_TASK)
            push(CompareNames{listing, begin, std::min(n, begin + NAMES_PER_TASK)});
        compare(listing, 0, std::min(n, NAMES_PER_TASK), scratch, out);
    }

    void compare(const std::shared_ptr<const Listing>& listing, std::size_t begin, std::size_t end, Scratch& scratch,
                 std::vector<Candidate>& out) {
        const Listing& folder = *listing;
        const std::size_t n = end - begin;
        // The names looked up among the folder's tracked files. Only this task sees these names,
        // so only this thread touches their entries' marks; a name whose entry is marked already
        // (one that libgit2 judges whatever the disk holds) is left alone.
        std::vector<const TrackedFile*>& files = scratch.files;
        files.assign(n, nullptr);
        std::vector<unsigned char>& skip = scratch.skip;
        skip.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const TrackedFile* file = folder.tracked->find(folder.name(folder.names[begin + i]));
            if (!file) continue;
            if (found_[file->position])
                skip[i] = 1;
            else
                found_[file->position] = 1;
            files[i] = file;
        }
        // The stat data of the tracked names, and of the others whose type the folder does not say.
        std::vector<Scratch::Stat>& stats = scratch.stats;
        stats.resize(n);
        const int dir_fd = folder.fd.get();
        for (std::size_t i = 0; i < n; ++i) {
            const Name& name = folder.names[begin + i];
            const bool wanted = files[i] ? !skip[i] : name.type == DT_UNKNOWN;
            stats[i].ok = wanted && ::fstatat(dir_fd, folder.c_name(name), &stats[i].st, AT_SYMLINK_NOFOLLOW) == 0;
        }
        bool untracked_here = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (skip[i]) continue;
            const Name& name = folder.names[begin + i];
            auto path = [&] { return join(folder.path, folder.name(name)); };
            const struct stat& st = stats[i].st;
            if (const TrackedFile* file = files[i]) {
                if (!stats[i].ok) {
                    out.push_back({path(), false});
                } else if (S_ISDIR(st.st_mode)) {
                    descend_if_tracked(listing, folder.name(name), path());
                    out.push_back({path(), true});
                } else if (const git_index_entry& e = entries_[file->position];
                           !matches_entry(e, st) || racily_clean(e.mtime, index_mtime_, nsec_)) {
                    out.push_back({path(), false, modified_by_size(e, st) ? Known::Modified : Known::Nothing});
                }
                continue;
            }
            bool is_dir = name.type == DT_DIR;
            if (name.type == DT_UNKNOWN) is_dir = stats[i].ok && S_ISDIR(st.st_mode);
            std::string untracked = path();
            if (!is_dir || !descend_if_tracked(listing, folder.name(name), untracked)) {
                out.push_back({std::move(untracked), is_dir, Known::Untracked});
                untracked_here = true;
            }
        }
        // libgit2 enters a folder only when the index side has an entry below it, and with a
        // path list only listed entries count: list one tracked entry of this folder too.
        if (untracked_here && !folder.path.empty()) {
            const git_index_entry& e = entries_[folder.tracked->entry_below];
            out.push_back({e.path, !matched_as_file(e.mode)});
        }
    }

    bool descend_if_tracked(const std::shared_ptr<const Listing>& listing, std::string_view name,
                            const std::string& path) {
        const TrackedFolder* sub = folders_.find(path);
        if (sub) push(ReadFolder{listing, std::string(name), path, sub});
        return sub != nullptr;
    }

    void push(Task task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            ++unfinished_;
        }
        ready_.notify_one();
    }

    // The next task; none once every task has finished.
    std::optional<Task> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !tasks_.empty() || unfinished_ == 0; });
        if (tasks_.empty()) return std::nullopt;
        // Last in, first out: a folder's subfolders are read before its neighbours', which keeps
        // few folders open at once.
        Task task = std::move(tasks_.back());
        tasks_.pop_back();
        return task;
    }

    void finish() {
        std::lock_guard lock(mutex_);
        if (--unfinished_ == 0) ready_.notify_all();
    }

    const std::vector<git_index_entry>& entries_;
    const TrackedFolders& folders_;
    const timespec index_mtime_;
    const bool nsec_;
    std::vector<unsigned char>& found_;
    const std::stop_token stop_;
    std::atomic<bool> unreadable_{false};

    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Task> tasks_;
    std::size_t unfinished_ = 0;  // queued or running
};

// core.precomposeunicode; none when the configuration cannot be read.
std::optional<bool> precomposes_names(const Repository& repo) {
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, repo.get()) < 0) return std::nullopt;
    ConfigPtr config(raw);
    int value = 0;
    int rc = git_config_get_bool(&value, raw, "core.precomposeunicode");
    if (rc == GIT_ENOTFOUND) return false;
    if (rc < 0) return std::nullopt;
    return value != 0;
}

// Up to two threads for each processor the process may run on: the stat calls are kernel work
// that a busy machine shares out per thread.
unsigned thread_count(std::size_t entries) {
    std::size_t wanted = std::max<std::size_t>(1, entries / ENTRIES_PER_THREAD);
    std::size_t cores = 2 * base::async::available_processors();
    return static_cast<unsigned>(std::min({wanted, cores, std::size_t{MAX_THREADS}}));
}

// The whole scan against the index file as read now.
std::optional<ScannedPaths> scan_paths(const IndexFile& file, const std::string& work_tree, timespec index_mtime,
                                       std::stop_token stop) {
    const std::vector<git_index_entry>& entries = file.entries;
    std::size_t n = entries.size();
    // Entries that libgit2 does not judge by stat data alone go to it whatever the disk holds.
    std::vector<Candidate> always;
    std::vector<unsigned char> found(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const git_index_entry& e = entries[i];
        if (GIT_INDEX_ENTRY_STAGE(&e) != 0) return std::nullopt;
        bool flagged = (e.flags & GIT_INDEX_ENTRY_VALID) ||
                       (e.flags_extended & (GIT_INDEX_ENTRY_INTENT_TO_ADD | GIT_INDEX_ENTRY_SKIP_WORKTREE));
        if (flagged || !matched_as_file(e.mode)) {
            always.push_back({e.path, !matched_as_file(e.mode)});
            found[i] = 1;
        }
    }

    TrackedFolders folders(entries);
    Scan scan(entries, folders, index_mtime, found, std::move(stop));
    auto per_thread = scan.run(work_tree, thread_count(n));
    if (!per_thread) return std::nullopt;
    per_thread->push_back(std::move(always));
    for (std::size_t i = 0; i < n; ++i)
        if (!found[i])
            per_thread->front().push_back({entries[i].path, !matched_as_file(entries[i].mode), Known::Deleted});

    // A deleted file is known only while no untracked name could be its rename.
    bool untracked = false;
    for (const auto& part : *per_thread)
        untracked = untracked || std::any_of(part.begin(), part.end(),
                                             [](const Candidate& c) { return c.known == Known::Untracked; });
    ScannedPaths out;
    for (auto& part : *per_thread) {
        for (auto& c : part) {
            if (!path_list_names_exactly(c.path, c.folder)) return std::nullopt;
            if (c.known == Known::Modified || (c.known == Known::Deleted && !untracked))
                out.known.push_back(
                    {c.path, c.known == Known::Modified ? GIT_STATUS_WT_MODIFIED : GIT_STATUS_WT_DELETED});
            else
                out.unknown.push_back(c.path);
            out.paths.push_back(std::move(c.path));
        }
    }
    auto sort_unique = [](std::vector<std::string>& paths) {
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    };
    sort_unique(out.paths);
    sort_unique(out.unknown);
    // A path named for libgit2 too (one tracked file that has it enter a folder) stays libgit2's.
    std::erase_if(out.known, [&](const KnownStatus& k) {
        return std::binary_search(out.unknown.begin(), out.unknown.end(), k.path);
    });
    std::sort(out.known.begin(), out.known.end(),
              [](const KnownStatus& a, const KnownStatus& b) { return a.path < b.path; });
    return out;
}

}  // namespace

WorktreeScan::WorktreeScan(const Repository& repo) {
    const char* work_tree = git_repository_workdir(repo.get());
    if (!work_tree || precomposes_names(repo) != false) {
        git_error_clear();
        return;
    }
    index_path_ = std::string(git_repository_path(repo.get())) + "index";
    struct stat st{};
    if (::stat(index_path_.c_str(), &st) != 0) return;
    auto file = read_index_file(index_path_);
    if (!file) return;
    file_ = std::make_shared<const IndexFile>(std::move(*file));
    index_mtime_ = st.st_mtim;
    top_tree_ = cached_top_tree(*file_);
    auto run = [this, file = file_, work_tree = std::string(work_tree), index_mtime = st.st_mtim](
                   std::stop_token stop) { scanned_ = scan_paths(*file, work_tree, index_mtime, std::move(stop)); };
    try {
        thread_ = std::jthread(std::move(run));
    } catch (const std::system_error&) {
        // No thread to be had: libgit2 compares the whole tree.
    }
}

std::optional<std::vector<std::string>> WorktreeScan::candidates(git_index* index) {
    if (!thread_.joinable()) return std::nullopt;
    thread_.join();
    const char* path = git_index_path(index);
    const git_oid* sum = git_index_checksum(index);
    // The same bytes as libgit2 loaded, without conflicts: the scan's entries are the index's.
    bool same_file =
        path && index_path_ == path && sum && std::equal(file_->checksum.begin(), file_->checksum.end(), sum->id);
    if (!same_file || git_index_has_conflicts(index) || (git_index_caps(index) & GIT_INDEX_CAPABILITY_IGNORE_CASE) ||
        !scanned_)
        return std::nullopt;
    return std::move(scanned_->paths);
}

bool WorktreeScan::holds_tree(const git_oid& head_tree) const {
    if (!thread_.joinable() || !top_tree_ || !git_oid_equal(&*top_tree_, &head_tree)) return false;
    return std::none_of(file_->entries.begin(), file_->entries.end(), [](const git_index_entry& e) {
        return GIT_INDEX_ENTRY_STAGE(&e) != 0 || (e.flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD);
    });
}

std::optional<WorktreeScan::Narrowed> WorktreeScan::candidate_entries() {
    if (!thread_.joinable()) return std::nullopt;
    thread_.join();
    if (!scanned_) return std::nullopt;
    Narrowed out{std::move(scanned_->unknown), {}, std::move(scanned_->known)};
    const std::vector<std::string> all = std::move(scanned_->paths);
    scanned_.reset();
    // The entries are sorted by path, as the candidates are.
    const auto& entries = file_->entries;
    const bool nsec = (git_libgit2_features() & GIT_FEATURE_NSEC) != 0;
    auto at = entries.begin();
    for (const std::string& path : all) {
        at = std::lower_bound(at, entries.end(), path, [](const git_index_entry& e, const std::string& p) {
            return std::strcmp(e.path, p.c_str()) < 0;
        });
        if (at == entries.end() || path != at->path) continue;
        git_index_entry& e = out.entries.emplace_back(*at);
        if (racily_clean(e.mtime, index_mtime_, nsec)) e.mtime = {0, 0};
    }
    return out;
}

bool WorktreeScan::index_file_unchanged() const {
    if (!file_) return false;
    auto now = read_index_checksum(index_path_);
    return now && *now == file_->checksum;
}

}  // namespace vnkn_serve::git::status
