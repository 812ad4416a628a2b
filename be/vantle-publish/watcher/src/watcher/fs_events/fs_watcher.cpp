/*
 * Serves the inotify queue and the callers' requests on one thread, so WatchState needs no lock.
 * watch puts a request with a promise into the shared deque, writes to the eventfd and blocks on
 * the future; run wakes from poll, places the watches and fulfils the promise. Records read from
 * inotify go through parse_records to WatchState::handle, which runs the callback on the same
 * thread. The mutex guards the deque and the stopping flag. Destruction sets the flag, wakes the
 * thread and joins it before the state is freed.
 */
#include "watcher/fs_events/fs_watcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/err/os_error.hpp"
#include "watcher/fs_events/watch_state.hpp"

namespace vantle_publish::watcher::fs_events {
namespace {

namespace sfs = std::filesystem;
using base::os::UniqueFd;

// How long a rename half waits for its other side when the read that brought it was the last.
// The kernel queues both halves of one rename together, so only a read that splits them waits.
constexpr int kPartnerWaitMs = 10;
constexpr std::size_t kReadBuffer = 64 * 1024;

struct Request {
    sfs::path folder;
    std::promise<base::Result<void>> done;
};

std::vector<RawRecord> parse_records(const char* bytes, std::size_t size) {
    std::vector<RawRecord> out;
    std::size_t at = 0;
    while (at + sizeof(inotify_event) <= size) {
        inotify_event head;
        std::memcpy(&head, bytes + at, sizeof head);
        const char* name = bytes + at + sizeof head;
        // The kernel pads the name with zero bytes up to len, so strnlen finds its end, and len 0
        // gives an empty name. With a 16-byte header and "a.md" padded to 16, the next record
        // starts at 32.
        out.push_back({head.wd, head.mask, head.cookie, std::string(name, ::strnlen(name, head.len))});
        at += sizeof head + head.len;
    }
    return out;
}

}  // namespace

struct FsWatcher::Shared {
    Shared(WatchState state, UniqueFd wake) : state(std::move(state)), wake(std::move(wake)) {}

    void run();
    void signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
    }
    // The requests made meanwhile; false once the watcher is stopping.
    bool take_requests(std::deque<Request>& out) {
        // The counter is emptied before the deque is taken. The other way round, a request pushed
        // in between could lose its wake-up here and wait until some later signal.
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wake.get(), &count, sizeof count);
        std::lock_guard lock(mutex);
        out.swap(requests);
        return !stopping;
    }
    void read_queue(std::vector<char>& buffer) {
        const ssize_t n = ::read(state.fd(), buffer.data(), buffer.size());
        if (n > 0) state.handle(parse_records(buffer.data(), static_cast<std::size_t>(n)));
    }

    WatchState state;  // the thread's alone
    UniqueFd wake;
    std::mutex mutex;
    std::deque<Request> requests;
    bool stopping = false;
    std::thread thread;
};

void FsWatcher::Shared::run() {
    std::vector<char> buffer(kReadBuffer);
    pollfd fds[2] = {{state.fd(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    for (;;) {
        // Without a waiting half the thread sleeps until a descriptor is ready; with one, a
        // timeout flushes it as a lone half.
        const int ready = ::poll(fds, 2, state.has_pending() ? kPartnerWaitMs : -1);
        if (ready < 0) continue;  // EINTR; poll fails otherwise only on bad arguments
        if (ready == 0) {
            state.flush_pending();
            continue;
        }
        if (fds[1].revents != 0) {
            std::deque<Request> taken;
            const bool go_on = take_requests(taken);
            // Requests still queued at the stop are answered with an error, so their callers do
            // not stay blocked on the future.
            for (auto& request : taken) {
                if (go_on)
                    request.done.set_value(state.watch_root(request.folder));
                else
                    request.done.set_value(base::err::fail("the watcher is stopping"));
            }
            if (!go_on) return;
        }
        if (fds[0].revents != 0) read_queue(buffer);
    }
}

FsWatcher::FsWatcher(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

base::Result<std::unique_ptr<FsWatcher>> FsWatcher::create(Callback callback, SkipFolder skip) {
    UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify) return std::unexpected(base::err::os_error(errno));
    UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake) return std::unexpected(base::err::os_error(errno));
    auto shared =
        std::make_unique<Shared>(WatchState(std::move(inotify), std::move(callback), std::move(skip)), std::move(wake));
    Shared* running = shared.get();
    // The raw pointer stays valid: moving the unique_ptr leaves the Shared where it is, and the
    // destructor joins the thread before freeing it.
    shared->thread = std::thread([running] { running->run(); });
    ::pthread_setname_np(shared->thread.native_handle(), "fs-watcher");
    return std::unique_ptr<FsWatcher>(new FsWatcher(std::move(shared)));
}

FsWatcher::~FsWatcher() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->signal();
    shared_->thread.join();
}

base::Result<void> FsWatcher::watch(const sfs::path& folder) {
    std::future<base::Result<void>> done;
    {
        std::lock_guard lock(shared_->mutex);
        Request request{folder, {}};
        // The future is taken before the move, since afterwards the promise belongs to the queued
        // request.
        done = request.done.get_future();
        shared_->requests.push_back(std::move(request));
    }
    shared_->signal();
    return done.get();
}

}  // namespace vantle_publish::watcher::fs_events
