#pragma once
// Elapsed-time probes: a named probe reports to its callback when it goes out of scope.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace base::took {

// Whole microseconds since `start` on the monotonic clock, digits grouped by three
// with commas: "0", "999", "1,000", "1,234,567". No unit.
std::string elapsed(std::chrono::steady_clock::time_point start);

// The grouping of `elapsed` for a count of microseconds.
std::string group_thousands(std::uint64_t value);

class Took {
public:
    using Callback = std::function<void(const Took&)>;

    // Starts now. The callback is shared: one callable may serve many probes.
    Took(std::string name, std::shared_ptr<const Callback> callback);
    Took(std::string name, std::chrono::steady_clock::time_point start, std::shared_ptr<const Callback> callback);
    // Calls the callback once (unless moved from).
    ~Took();

    Took(Took&& other) noexcept;
    Took& operator=(Took&&) = delete;
    Took(const Took&) = delete;
    Took& operator=(const Took&) = delete;

    const std::string& name() const { return name_; }
    std::chrono::steady_clock::time_point start() const { return start_; }
    std::string elapsed() const { return took::elapsed(start_); }

private:
    std::string name_;
    std::chrono::steady_clock::time_point start_;
    std::shared_ptr<const Callback> callback_;
};

}  // namespace base::took
