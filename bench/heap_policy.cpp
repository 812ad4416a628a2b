// Every benchmark program runs under the heap policy of the service, set before main, unless its
// command line asks for the C library's default policy.
#include "heap_policy.hpp"

#include <cstring>

#include "base/proc/heap.hpp"

namespace bench_heap {
namespace {

bool service_policy = true;

// The C library calls constructors with the program's arguments.
[[gnu::constructor]] void use_service_heap_policy(int argc, char** argv, char**) {
    for (int i = 1; i < argc && argv != nullptr; ++i) {
        if (std::strcmp(argv[i], "--default-heap") == 0) service_policy = false;
    }
    if (service_policy) base::proc::retain_freed_heap();
}

}  // namespace

const char* policy_name() { return service_policy ? "service" : "default"; }

}  // namespace bench_heap
