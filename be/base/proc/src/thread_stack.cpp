#include "base/proc/thread_stack.hpp"

#include <pthread.h>

namespace base::proc {

namespace {

// Taken when the attributes cannot be read: as if the stack ended this far below the first caller.
constexpr std::size_t assumed_size = 256 * 1024;

ThreadStack read_thread_stack() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        std::size_t size = 0;
        // The reported range leaves out the guard pages.
        int rc = pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
        if (rc == 0 && size > 0) return {static_cast<const char*>(addr), size};
    }
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return {here - assumed_size, assumed_size};
}

}  // namespace

ThreadStack thread_stack() {
    // The main thread's attributes are read from /proc, so the answer is kept for the thread's life.
    thread_local const ThreadStack stack = read_thread_stack();
    return stack;
}

}  // namespace base::proc
