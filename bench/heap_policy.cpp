// Every benchmark program runs under the heap policy of the service, set before main.
#include "base/proc/heap.hpp"

namespace {

[[gnu::constructor]] void use_service_heap_policy() { base::proc::retain_freed_heap(); }

}  // namespace
