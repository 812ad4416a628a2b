#pragma once
// The stack of the calling thread: where it ends and how much room is left on it.

#include <cstddef>

namespace base::proc {

struct ThreadStack {
    // The lowest address of the stack (stacks grow down towards it) and its whole size.
    const char* low = nullptr;
    std::size_t size = 0;
};

// The calling thread's stack, read from the thread's attributes once per thread.
ThreadStack thread_stack();

// Bytes between the caller's frame and the end of its thread's stack.
inline std::size_t stack_left(const ThreadStack& stack) {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return here > stack.low ? static_cast<std::size_t>(here - stack.low) : 0;
}

}  // namespace base::proc
