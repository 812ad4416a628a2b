#pragma once
// Holds every I/O thread of a runtime until opened (or until the gate goes), so that no task of
// the runtime runs meanwhile: what a test sends or makes in that time is all queued before any
// task reads it. Made on a thread that is not one of the runtime's.

#include <cstddef>
#include <latch>

#include "base/async/oneshot.hpp"
#include "base/async/runtime.hpp"

namespace test_support {

class IoGate {
public:
    explicit IoGate(base::async::Runtime& io) : entered_(static_cast<std::ptrdiff_t>(io.io_thread_count())) {
        for (std::size_t i = 0; i < io.io_thread_count(); ++i) io.spawn(hold(entered_, opened_));
        entered_.wait();
    }
    ~IoGate() { open(); }
    IoGate(const IoGate&) = delete;
    IoGate& operator=(const IoGate&) = delete;
    void open() { opened_.fire(); }

private:
    static base::async::Task<void> hold(std::latch& entered, base::async::OneShot opened) {
        entered.count_down();
        opened.wait();
        co_return;
    }

    std::latch entered_;
    base::async::OneShot opened_;
};

}  // namespace test_support
