#pragma once
// Waits for a state another thread or process brings about, looking every millisecond. The guard
// only keeps a broken build from hanging: it is far longer than any machine takes, so a test that
// waits here holds however slow the machine (or a sanitizer build) is.

#include <chrono>
#include <thread>

namespace test_support {

inline constexpr std::chrono::seconds wait_guard{120};

// True once `ready()` holds; false only when the guard ran out first.
template <class Ready>
bool wait_for(Ready&& ready, std::chrono::milliseconds guard = wait_guard) {
    const auto give_up = std::chrono::steady_clock::now() + guard;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace test_support
