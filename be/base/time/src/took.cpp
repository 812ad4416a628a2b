#include "base/took/took.hpp"

namespace base::took {

std::string group_thousands(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string elapsed(std::chrono::steady_clock::time_point start) {
    const auto d = std::chrono::steady_clock::now() - start;
    // A start in the future counts as no time.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return group_thousands(us > 0 ? static_cast<std::uint64_t>(us) : 0);
}

Took::Took(std::string name, std::shared_ptr<const Callback> callback)
    : Took(std::move(name), std::chrono::steady_clock::now(), std::move(callback)) {}

Took::Took(std::string name, std::chrono::steady_clock::time_point start, std::shared_ptr<const Callback> callback)
    : name_(std::move(name)), start_(start), callback_(std::move(callback)) {}

Took::Took(Took&& other) noexcept
    : name_(std::move(other.name_)), start_(other.start_), callback_(std::move(other.callback_)) {}

Took::~Took() {
    // Holds the callable alive for the call even if every other holder lets it go.
    if (const std::shared_ptr<const Callback> cb = std::move(callback_); cb && *cb) (*cb)(*this);
}

}  // namespace base::took
