#pragma once
// The levels of one render's recursion (nodes, expressions and calls together), bounded by the
// stack of the rendering thread: a level is refused once less than `stack_reserve` bytes are left.

#include <cstddef>

#include "base/proc/thread_stack.hpp"
#include "vexa/errors.hpp"

namespace vexa::renderer {

// Room kept free below the deepest level for the work of one level (filters, testers, the
// error of a refused level). One level of the interpreter takes a few hundred bytes.
inline constexpr std::size_t stack_reserve = 64 * 1024;

class Depth {
public:
    Depth() : stack_(base::proc::thread_stack()) {}

    // One level, counted while it lives; false when the stack has no room for it.
    class Level {
    public:
        explicit Level(Depth& depth) : depth_(depth) { ++depth_.levels_; }
        ~Level() { --depth_.levels_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        explicit operator bool() const { return base::proc::stack_left(depth_.stack_) >= stack_reserve; }

    private:
        Depth& depth_;
    };

    Level enter() { return Level(*this); }
    // The failure of a refused level, naming the stack and the levels it held.
    Error too_deep() const;

private:
    base::proc::ThreadStack stack_;
    std::size_t levels_ = 0;
};

}  // namespace vexa::renderer
