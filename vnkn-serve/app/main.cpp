/*
 * Calls retain_freed_heap before run_main, whose result becomes the exit status.
 */
#include "base/proc/heap.hpp"
#include "vnkn_serve/run_main.hpp"

int main(int argc, char** argv) {
    base::proc::retain_freed_heap();
    return vnkn_serve::cli::run_main(argc, argv);
}
