#pragma once
// A gate in the script engine's own links to the C library's allocator (malloc, calloc, realloc),
// which give it the storage beside its collected heap: array elements, string characters, typed
// array contents, the tables of maps and sets. A count after the fact sees such storage once it
// is there, but a table that doubles asks for twice its size at once while the old table is still
// held, and would pass the cap by half as much again before any count. On a thread whose context
// has a budget, the gate refuses a large request that would take the context past its cap; the
// engine takes the refusal for memory running out and the script fails with its out-of-memory
// error. Only the engine library's calls pass the gate; the rest of the process allocates as ever.

#include <atomic>
#include <cstdint>

namespace tpls::js::alloc_gate {

// What one context may hold, and what it held at its last count plus the large blocks granted
// since.
struct Budget {
    std::uint64_t cap = 0;
    std::atomic<std::uint64_t> held{0};
    // Set when a request was refused.
    std::atomic<bool> refused{false};
};

// Puts the gate into the engine library's links, once per process; false when the library or
// its links could not be found (the engine then allocates unchecked).
bool install();

// The budget of the calling thread's context while it lives; null for none.
void set_thread_budget(Budget* budget);

}  // namespace tpls::js::alloc_gate
