#pragma once
// The heap policy a benchmark program runs under: the service's (`base::proc::retain_freed_heap`,
// the default) or, with `--default-heap` on the command line, the C library's own, as every
// other user of the libraries has it. The choice is made before main.

namespace bench_heap {

// "service" or "default", for the program's report.
const char* policy_name();

}  // namespace bench_heap
