#include "base/proc/thread_stack.hpp"
#include "parser/peg/state.hpp"
#include "parser/walkers.hpp"

namespace vexa::parser::walk {

namespace {

// Room kept free below the deepest walker, for the frames of one walker and its failure.
constexpr std::size_t walk_reserve = 48 * 1024;

}  // namespace

void ensure_stack_room(RuleMatch m) {
    if (base::proc::stack_left(base::proc::thread_stack()) < walk_reserve) throw peg::DepthExceeded{m.start()};
}

}  // namespace vexa::parser::walk
