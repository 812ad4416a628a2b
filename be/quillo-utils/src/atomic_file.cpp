#include "quillo_utils/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/err/os_error.hpp"
#include "base/os/read_to_end.hpp"
#include "base/os/write_all.hpp"
#include "base/utils/utils.hpp"

namespace vnkn_serve::fs {
namespace {

namespace sfs = std::filesystem;
using base::os::UniqueFd;

std::string staging_name() { return std::string(kStagingPrefix) + "-" + base::utils::qiro_nanoid(); }

bool entry_exists_at(int dir, const std::string& name) {
    struct stat st{};
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A temporary file being written: without a name (O_TMPFILE) where the file system allows it,
// else under a staging name in its folder. Its writer holds a lock on it for as long as it may
// carry a staging name, which tells open_staging that it is not left over.
class TempFile {
public:
    static std::expected<TempFile, std::error_code> open(int dir, mode_t mode) {
        TempFile out;
        out.dir_ = dir;
        out.fd_.reset(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (!out.fd_) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
                return std::unexpected(base::err::errno_code(errno));
            for (int attempt = 0; attempt < 8 && !out.fd_; ++attempt) {
                out.name_ = staging_name();
                out.fd_.reset(::openat(dir, out.name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
                if (!out.fd_ && errno != EEXIST) return std::unexpected(base::err::errno_code(errno));
            }
            if (!out.fd_) return std::unexpected(base::err::errno_code(EEXIST));
        }
        ::flock(out.fd_.get(), LOCK_EX);
        if (mode != 0 && ::fchmod(out.fd_.get(), mode) != 0) return std::unexpected(base::err::errno_code(errno));
        return out;
    }

    TempFile(TempFile&& other) noexcept
        : fd_(std::move(other.fd_)),
          dir_(other.dir_),
          name_dir_(other.name_dir_),
          name_(std::exchange(other.name_, {})) {}
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() {
        if (!name_.empty()) ::unlinkat(name_dir_ >= 0 ? name_dir_ : dir_, name_.c_str(), 0);
    }

    // Writes all of `parts`, one after the other, and, when durable, flushes them to disk.
    std::error_code fill(std::span<const std::string_view> parts, Flush flush = Flush::durable) {
        if (auto written = base::os::write_all(fd_.get(), parts); !written) return written.error();
        if (flush == Flush::durable) return flush_to_disk();
        return {};
    }
    std::error_code fill(std::string_view bytes, Flush flush = Flush::durable) {
        return fill(std::span(&bytes, 1), flush);
    }

    std::error_code flush_to_disk() {
        if (::fsync(fd_.get()) != 0) return base::err::errno_code(errno);
        return {};
    }

    int fd() const { return fd_.get(); }

    // Gives the unnamed file the name `name` in `dir`; never replaces an entry (EEXIST). The
    // name then belongs to the caller. A file that has a name already is renamed.
    std::error_code link_as(int dir, const std::string& name) {
        if (!name_.empty()) {
            if (auto ec = rename_no_replace_at(name_dir(), name_, dir, name)) return ec;
            name_.clear();
            return {};
        }
        if (::linkat(fd_.get(), "", dir, name.c_str(), AT_EMPTY_PATH) == 0) return {};
        if (errno != ENOENT && errno != EPERM) return base::err::errno_code(errno);
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_.get());
        if (::linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return base::err::errno_code(errno);
        return {};
    }

    // Puts the file in place of `name` of `dir`, replacing what is there: it takes a staging
    // name (in `staging` when it can, else beside the entry) and is renamed from it.
    std::error_code replace(int dir, const std::string& name, int staging) {
        if (auto ec = take_staging_name(dir, staging)) return ec;
        if (::renameat(name_dir(), name_.c_str(), dir, name.c_str()) != 0) return base::err::errno_code(errno);
        name_.clear();
        return {};
    }

    // replace, only while `name` of `dir` still is `seen` (see replace_file_if_unchanged_at).
    std::expected<Committed, std::error_code> replace_if_seen(int dir, const std::string& name, int staging,
                                                              const FileSeen& seen, CommitBatch* batch) {
        if (auto ec = take_staging_name(dir, staging)) return std::unexpected(ec);
        if (::renameat2(name_dir(), name_.c_str(), dir, name.c_str(), RENAME_EXCHANGE) != 0) {
            if (errno == ENOENT) return Committed::changed;  // removed since it was read
            if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
                return std::unexpected(base::err::errno_code(errno));
            // No swapping here: compare, then replace.
            if (!entry_is_seen(dir, name, seen)) return Committed::changed;
            if (::renameat(name_dir(), name_.c_str(), dir, name.c_str()) != 0)
                return std::unexpected(base::err::errno_code(errno));
            name_.clear();
            return Committed::written;
        }
        // `name_` now names what held the entry until the swap.
        if (entry_is_seen(name_dir(), name_, seen)) {
            if (batch)
                batch->remove(name_dir(), std::exchange(name_, {}));
            else
                ::unlinkat(name_dir(), name_.c_str(), 0);
            name_.clear();
            return Committed::written;
        }
        // Changed since the read: it goes back, unless a later save has replaced the new file
        // already (then what was swapped out is older than that save and is dropped).
        struct stat mine{};
        struct stat there{};
        if (::fstat(fd_.get(), &mine) == 0 && ::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
            if (::renameat2(name_dir(), name_.c_str(), dir, name.c_str(), RENAME_EXCHANGE) != 0)
                return std::unexpected(base::err::errno_code(errno));
        }
        return Committed::changed;  // the file under `name_` goes with this one
    }

    // Closes the file, reporting a delayed write error.
    std::error_code close() {
        if (int err = fd_.close_checked()) return base::err::errno_code(err);
        return {};
    }

private:
    TempFile() = default;
    int name_dir() const { return name_dir_ >= 0 ? name_dir_ : dir_; }

    // Gives an unnamed file a staging name in `staging` when it can, else beside the entry in `dir`.
    std::error_code take_staging_name(int dir, int staging) {
        if (!name_.empty()) return {};
        std::error_code ec = base::err::errno_code(EXDEV);
        for (int at : {staging, dir}) {
            if (at < 0) continue;
            for (int attempt = 0; attempt < 8; ++attempt) {
                std::string staged = staging_name();
                ec = link_as(at, staged);
                if (!ec) {
                    name_ = std::move(staged);
                    name_dir_ = at;
                    return {};
                }
                if (ec != std::errc::file_exists) break;
            }
        }
        return ec;
    }

    UniqueFd fd_;
    int dir_ = -1;
    int name_dir_ = -1;  // where `name_` lies when not `dir_`
    std::string name_;   // empty while the file has no name of its own
};

std::expected<TempFile, std::error_code> filled_temp(int dir, std::span<const std::string_view> parts, mode_t mode,
                                                     Flush flush = Flush::durable) {
    auto temp = TempFile::open(dir, mode);
    if (!temp) return temp;
    if (auto ec = temp->fill(parts, flush)) return std::unexpected(ec);
    return temp;
}
std::expected<TempFile, std::error_code> filled_temp(int dir, std::string_view bytes, mode_t mode,
                                                     Flush flush = Flush::durable) {
    return filled_temp(dir, std::span(&bytes, 1), mode, flush);
}

// The parent of `target` opened (links followed, as a caller's path is trusted) and the final name.
struct Split {
    UniqueFd dir;
    std::string name;
};

std::expected<Split, std::error_code> split(const sfs::path& target) {
    const sfs::path parent = target.parent_path();
    UniqueFd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return std::unexpected(base::err::errno_code(errno));
    return Split{std::move(dir), target.filename().string()};
}

// The names in the open folder `dir` but "." and "..", read through a descriptor of their own.
std::expected<std::vector<std::string>, std::error_code> entry_names(int dir) {
    UniqueFd listing(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing) return std::unexpected(base::err::errno_code(errno));
    DIR* d = ::fdopendir(listing.get());
    if (!d) return std::unexpected(base::err::errno_code(errno));
    listing.release();
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
    return names;
}

// Removes everything in the open folder `dir`, links themselves and never what they point to.
std::error_code empty_folder(int dir) {
    auto names = entry_names(dir);
    if (!names) return names.error();
    std::error_code first;
    for (const std::string& n : *names) {
        if (::unlinkat(dir, n.c_str(), 0) == 0) continue;
        if (errno != EISDIR && errno != EPERM) {
            if (!first && errno != ENOENT) first = base::err::errno_code(errno);
            continue;
        }
        UniqueFd sub(::openat(dir, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::error_code ec = sub ? empty_folder(sub.get()) : base::err::errno_code(errno);
        if (!ec && ::unlinkat(dir, n.c_str(), AT_REMOVEDIR) != 0) ec = base::err::errno_code(errno);
        if (ec && !first) first = ec;
    }
    return first;
}

// Removes the entries of `dir` named with `prefix` that no live holder locks.
void remove_unheld(int dir, std::string_view prefix) {
    auto names = entry_names(dir);
    if (!names) return;
    for (const std::string& n : *names) {
        if (!n.starts_with(prefix)) continue;
        UniqueFd left(::openat(dir, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!left || ::flock(left.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live writer's
        struct stat st{};
        if (::fstat(left.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!empty_folder(left.get())) ::unlinkat(dir, n.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dir, n.c_str(), 0);
        }
    }
}

// The replacement of `name` of `dir`, written and flushed, not yet in place. An existing file
// lends it its permission bits.
std::expected<TempFile, std::error_code> replacement_for(int dir, const std::string& name,
                                                         std::span<const std::string_view> parts,
                                                         Flush flush = Flush::durable) {
    if (name.empty()) return std::unexpected(base::err::errno_code(EISDIR));
    mode_t mode = 0;
    struct stat st{};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    return filled_temp(dir, parts, mode, flush);
}
std::expected<TempFile, std::error_code> replacement_for(int dir, const std::string& name, std::string_view bytes,
                                                         Flush flush = Flush::durable) {
    return replacement_for(dir, name, std::span(&bytes, 1), flush);
}

std::error_code put_in_place(TempFile& temp, int dir, const std::string& name, int staging,
                             Flush flush = Flush::durable) {
    if (auto ec = temp.replace(dir, name, staging)) return ec;
    if (auto ec = temp.close()) return ec;
    if (flush == Flush::durable) ::fsync(dir);
    return {};
}

std::expected<Committed, std::error_code> put_in_place_if_seen(TempFile& temp, int dir, const std::string& name,
                                                               int staging, const FileSeen& seen, WriteTurns* turns,
                                                               CommitBatch* batch = nullptr) {
    std::optional<WriteTurns::Turn> turn;
    if (turns) {
        auto taken = turns->take(dir, name);
        if (!taken) return std::unexpected(taken.error());
        turn.emplace(std::move(*taken));
    }
    auto done = temp.replace_if_seen(dir, name, staging, seen, batch);
    if (!done || *done == Committed::changed) return done;
    if (auto ec = temp.close()) return std::unexpected(ec);
    if (batch)
        batch->add_folder(dir);
    else
        ::fsync(dir);
    return Committed::written;
}

}  // namespace

std::error_code replace_file_at(int dir, const std::string& name, std::string_view bytes, int staging, Flush flush) {
    auto temp = replacement_for(dir, name, bytes, flush);
    if (!temp) return temp.error();
    return put_in_place(*temp, dir, name, staging, flush);
}

std::error_code replace_file(const sfs::path& target, std::string_view bytes) {
    auto at = split(target);
    if (!at) return at.error();
    return replace_file_at(at->dir.get(), at->name, bytes);
}

std::error_code replace_file(const sfs::path& target, std::span<const std::string_view> parts, Flush flush) {
    auto at = split(target);
    if (!at) return at.error();
    auto temp = replacement_for(at->dir.get(), at->name, parts, flush);
    if (!temp) return temp.error();
    return put_in_place(*temp, at->dir.get(), at->name, -1, flush);
}

FileSeen FileSeen::of(const struct stat& st, std::string bytes) {
    return {static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),        static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec), std::move(bytes)};
}

bool entry_is_seen(int dir, const std::string& name, const FileSeen& seen) {
    UniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const FileSeen now = FileSeen::of(st, {});
    if (now.device != seen.device || now.inode != seen.inode || now.size != seen.size ||
        now.modified_s != seen.modified_s || now.modified_ns != seen.modified_ns || seen.bytes.size() != seen.size)
        return false;
    auto bytes = base::os::read_to_end(fd.get(), now.size);
    return bytes && *bytes == seen.bytes;
}

std::expected<Committed, std::error_code> replace_file_if_unchanged_at(int dir, const std::string& name,
                                                                       std::string_view bytes, const FileSeen& seen,
                                                                       int staging, WriteTurns* turns) {
    auto temp = replacement_for(dir, name, bytes);
    if (!temp) return std::unexpected(temp.error());
    return put_in_place_if_seen(*temp, dir, name, staging, seen, turns);
}

// The flushes of one file system for the staged files of a batch. A file counts the flushes
// begun when its bytes were written; a flush begun after that takes them to the disk.
struct CommitBatch::Flushes {
    UniqueFd file_system;
    std::uint64_t device = 0;
    std::atomic<std::uint64_t> begun{0};
    std::mutex mutex;
    std::uint64_t done = 0;  // the flushes begun when the last one ended

    // The count of flushes begun by the time the bytes of `fd` were written, which a later one
    // takes to the disk; none when it lies on another file system.
    std::optional<std::uint64_t> written(int fd) {
        struct stat st{};
        if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != device) return std::nullopt;
        return begun.load();
    }

    // Flushes the file system unless a flush begun after `mark` has ended already. The syncfs
    // may write the last metadata after its flush of the disk's cache; the fsync then flushes it.
    std::error_code flush_after(std::uint64_t mark) {
        std::lock_guard lock(mutex);
        if (done > mark) return {};
        const std::uint64_t mine = begun.fetch_add(1) + 1;
        if (::syncfs(file_system.get()) != 0 || ::fsync(file_system.get()) != 0) return base::err::errno_code(errno);
        done = mine;
        return {};
    }
};

struct StagedFile::State {
    UniqueFd dir;
    std::string name;
    TempFile temp;
    int staging = -1;
    bool flush_due = false;  // appended bytes are not on disk yet
    CommitBatch::Flushes* flushes = nullptr;  // which take the bytes to disk, after `flush_mark`
    std::uint64_t flush_mark = 0;
};

StagedFile::StagedFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

std::expected<StagedFile, std::error_code> StagedFile::write(const sfs::path& target, std::string_view bytes) {
    auto at = split(target);
    if (!at) return std::unexpected(at.error());
    auto temp = replacement_for(at->dir.get(), at->name, bytes);
    if (!temp) return std::unexpected(temp.error());
    return StagedFile(std::make_unique<State>(State{std::move(at->dir), std::move(at->name), std::move(*temp)}));
}

std::expected<StagedFile, std::error_code> StagedFile::write_at(int dir, const std::string& name,
                                                                std::string_view bytes, int staging,
                                                                CommitBatch* batch) {
    UniqueFd held(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!held) return std::unexpected(base::err::errno_code(errno));
    CommitBatch::Flushes* flushes = batch ? batch->flushes_.get() : nullptr;
    auto temp = replacement_for(held.get(), name, bytes, flushes ? Flush::cached : Flush::durable);
    if (!temp) return std::unexpected(temp.error());
    auto state = std::make_unique<State>(State{std::move(held), name, std::move(*temp), staging});
    if (flushes) {
        if (auto mark = flushes->written(state->temp.fd())) {
            state->flushes = flushes;
            state->flush_mark = *mark;
        } else if (auto ec = state->temp.flush_to_disk()) {
            return std::unexpected(ec);
        }
    }
    return StagedFile(std::move(state));
}

std::expected<StagedFile, std::error_code> StagedFile::begin_at(int dir, const std::string& name, int staging) {
    UniqueFd held(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!held) return std::unexpected(base::err::errno_code(errno));
    auto temp = replacement_for(held.get(), name, std::string_view{}, Flush::cached);
    if (!temp) return std::unexpected(temp.error());
    return StagedFile(std::make_unique<State>(State{std::move(held), name, std::move(*temp), staging, true}));
}

std::error_code StagedFile::append(std::string_view bytes) {
    if (!state_) return base::err::errno_code(EBADF);
    return state_->temp.fill(bytes, Flush::cached);
}

std::error_code StagedFile::commit() {
    if (!state_) return base::err::errno_code(EBADF);
    const auto state = std::move(state_);
    if (state->flush_due)
        if (auto ec = state->temp.flush_to_disk()) return ec;
    return put_in_place(state->temp, state->dir.get(), state->name, state->staging);
}

std::expected<Committed, std::error_code> StagedFile::commit_if_unchanged(const FileSeen& seen, WriteTurns* turns,
                                                                          CommitBatch* batch) {
    if (!state_) return std::unexpected(base::err::errno_code(EBADF));
    const auto state = std::move(state_);
    if (state->flush_due)
        if (auto ec = state->temp.flush_to_disk()) return std::unexpected(ec);
    if (state->flushes)
        if (auto ec = state->flushes->flush_after(state->flush_mark)) return std::unexpected(ec);
    return put_in_place_if_seen(state->temp, state->dir.get(), state->name, state->staging, seen, turns, batch);
}

void CommitBatch::add_folder(int dir) {
    struct stat st{};
    if (::fstat(dir, &st) != 0) {
        ::fsync(dir);
        return;
    }
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    const auto inode = static_cast<std::uint64_t>(st.st_ino);
    for (const auto& folder : folders_)
        if (folder.device == device && folder.inode == inode) return;
    UniqueFd held(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!held) {
        ::fsync(dir);
        return;
    }
    folders_.push_back(Folder{device, inode, std::move(held)});
}

// The old files waiting for their removal, taken one at a time by the work handed to `run` and
// by `finish`.
struct CommitBatch::Removals {
    struct Entry {
        UniqueFd dir;
        std::string name;
    };
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Entry> waiting;
    std::size_t running = 0;

    // Removes one waiting entry; false when none waits.
    bool remove_one() {
        std::unique_lock lock(mutex);
        if (waiting.empty()) return false;
        Entry entry = std::move(waiting.front());
        waiting.pop_front();
        ++running;
        lock.unlock();
        ::unlinkat(entry.dir.get(), entry.name.c_str(), 0);
        entry.dir.reset();
        lock.lock();
        if (--running == 0 && waiting.empty()) idle.notify_all();
        return true;
    }
};

CommitBatch::CommitBatch(Run run, int file_system) : run_(std::move(run)), removals_(std::make_shared<Removals>()) {
    struct stat st{};
    if (file_system < 0 || ::fstat(file_system, &st) != 0) return;
    UniqueFd held(::fcntl(file_system, F_DUPFD_CLOEXEC, 0));
    if (!held) return;
    flushes_ = std::make_unique<Flushes>();
    flushes_->file_system = std::move(held);
    flushes_->device = static_cast<std::uint64_t>(st.st_dev);
}

CommitBatch::~CommitBatch() { finish(); }

void CommitBatch::remove(int dir, std::string name) {
    UniqueFd held(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
    if (!run_ || !held) {
        ::unlinkat(dir, name.c_str(), 0);
        return;
    }
    {
        std::lock_guard lock(removals_->mutex);
        removals_->waiting.push_back(Removals::Entry{std::move(held), std::move(name)});
    }
    run_([removals = removals_] { removals->remove_one(); });
}

void CommitBatch::finish() {
    while (removals_->remove_one()) {}
    {
        std::unique_lock lock(removals_->mutex);
        removals_->idle.wait(lock, [&] { return removals_->running == 0 && removals_->waiting.empty(); });
    }
    for (const auto& folder : folders_) ::fsync(folder.fd.get());
    folders_.clear();
}

std::error_code create_new_file_at(int dir, const std::string& name, std::string_view bytes) {
    if (bytes.empty()) {
        UniqueFd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd) return base::err::errno_code(errno);
        if (int err = fd.close_checked()) return base::err::errno_code(err);
        ::fsync(dir);
        return {};
    }
    if (entry_exists_at(dir, name)) return base::err::errno_code(EEXIST);
    auto temp = filled_temp(dir, bytes, 0);
    if (!temp) return temp.error();
    if (auto ec = temp->link_as(dir, name)) return ec;
    if (auto ec = temp->close()) return ec;
    ::fsync(dir);
    return {};
}

std::error_code create_new_file(const sfs::path& target, std::string_view bytes) {
    auto at = split(target);
    if (!at) return at.error();
    return create_new_file_at(at->dir.get(), at->name, bytes);
}

std::error_code rename_no_replace_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) {
        ::fsync(to_dir);
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return base::err::errno_code(errno);
    // The file system cannot refuse replacement by itself.
    struct stat st{};
    if (::fstatat(from_dir, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return base::err::errno_code(errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) == 0) {
            if (::unlinkat(from_dir, from.c_str(), 0) != 0) {
                int err = errno;
                ::unlinkat(to_dir, to.c_str(), 0);
                return base::err::errno_code(err);
            }
            ::fsync(to_dir);
            return {};
        }
        if (errno == EEXIST) return base::err::errno_code(EEXIST);
        if (errno != EPERM && errno != ENOTSUP && errno != EXDEV) return base::err::errno_code(errno);
    }
    // No hard links here (or a folder): rename after a check. A folder can then replace only an
    // empty folder; a file could replace a file that appeared in between.
    if (entry_exists_at(to_dir, to)) return base::err::errno_code(EEXIST);
    if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return base::err::errno_code(errno);
    ::fsync(to_dir);
    return {};
}

std::error_code rename_no_replace(const sfs::path& from, const sfs::path& to) {
    auto src = split(from);
    if (!src) return src.error();
    auto dst = split(to);
    if (!dst) return dst.error();
    return rename_no_replace_at(src->dir.get(), src->name, dst->dir.get(), dst->name);
}

std::error_code remove_folder_at(int dir, const std::string& name, int staging) {
    UniqueFd folder(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return base::err::errno_code(errno);
    ::flock(folder.get(), LOCK_EX);  // held while it carries a staging name
    std::string aside;
    int aside_dir = staging >= 0 ? staging : dir;
    std::error_code ec;
    for (int attempt = 0; attempt < 8; ++attempt) {
        aside = staging_name();
        ec = rename_no_replace_at(dir, name, aside_dir, aside);
        if (ec && ec != std::errc::file_exists && aside_dir != dir) {  // the staging folder cannot take it
            aside_dir = dir;
            ec = rename_no_replace_at(dir, name, aside_dir, aside);
        }
        if (ec != std::errc::file_exists) break;
    }
    if (ec) return ec;
    ec = empty_folder(folder.get());
    if (!ec && ::unlinkat(aside_dir, aside.c_str(), AT_REMOVEDIR) != 0) ec = base::err::errno_code(errno);
    // Something took its name meanwhile: the rest stays under the staging name.
    if (ec) rename_no_replace_at(aside_dir, aside, dir, name);
    return ec;
}

StagingFolder::StagingFolder(int root) : root_(root) {
    const std::string name(kStagingPrefix);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // A folder the last user removed after this one opened it is made again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        fd_.reset(::openat(root, name.c_str(), kFlags));
        if (!fd_ && errno == ENOENT && (::mkdirat(root, name.c_str(), 0777) == 0 || errno == EEXIST))
            fd_.reset(::openat(root, name.c_str(), kFlags));
        if (!fd_) return;
        // Alone, it clears what killed writers left; while another change uses it, what lies there
        // may be that change's (a file swapped out by a conditional commit holds no lock).
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) remove_unheld(fd_.get(), "");
        ::flock(fd_.get(), LOCK_SH);
        struct stat st{};
        if (::fstat(fd_.get(), &st) != 0 || st.st_nlink > 0) return;
    }
    fd_.reset();
}

UniqueFd hold_in_use(const sfs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd) ::flock(fd.get(), LOCK_EX);
    return fd;
}

void remove_left_over(const sfs::path& dir, std::string_view prefix) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) remove_unheld(fd.get(), prefix);
}

StagingFolder::~StagingFolder() {
    // Left while another change still uses it; the last one removes it.
    if (fd_ && ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0)
        ::unlinkat(root_, std::string(kStagingPrefix).c_str(), AT_REMOVEDIR);
}

MadeDirs::~MadeDirs() { take_back(0); }

void MadeDirs::take_back(std::size_t keep_first) {
    while (made_.size() > keep_first) {
        ::unlinkat(made_.back().parent.get(), made_.back().name.c_str(), AT_REMOVEDIR);
        made_.pop_back();
    }
}

std::expected<UniqueFd, std::error_code> MadeDirs::descend(int dir, const std::string& name) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd folder(::openat(dir, name.c_str(), kFlags));
    if (folder) return folder;
    if (errno != ENOENT) return std::unexpected(base::err::errno_code(errno));
    if (::mkdirat(dir, name.c_str(), 0777) == 0) {
        UniqueFd parent(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
        if (!parent) return std::unexpected(base::err::errno_code(errno));
        made_.push_back({std::move(parent), name});
    } else if (errno != EEXIST) {  // made meanwhile otherwise
        return std::unexpected(base::err::errno_code(errno));
    }
    folder.reset(::openat(dir, name.c_str(), kFlags));
    if (!folder) return std::unexpected(base::err::errno_code(errno));
    return folder;
}

std::error_code MadeDirs::create(const sfs::path& dir) {
    // The missing ancestors, innermost first.
    std::vector<sfs::path> missing;
    sfs::path existing = dir;
    for (; !existing.empty(); existing = existing.parent_path()) {
        struct stat st{};
        if (::stat(existing.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return base::err::errno_code(EEXIST);  // only `dir` itself can get here
            break;
        }
        if (errno != ENOENT) return base::err::errno_code(errno);
        missing.push_back(existing.filename());
        if (existing == existing.parent_path()) break;
    }
    if (missing.empty()) return {};
    UniqueFd at(::open(existing.empty() ? "." : existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at) return base::err::errno_code(errno);
    const std::size_t before = made_.size();
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        auto next = descend(at.get(), it->string());
        if (!next) {
            take_back(before);
            return next.error();
        }
        at = std::move(*next);
    }
    return {};
}

}  // namespace vnkn_serve::fs
