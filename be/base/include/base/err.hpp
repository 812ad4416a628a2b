#pragma once
// Errors as values: a message with a chain of causes, outermost first.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::err {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}

    const std::string& message() const { return message_; }
    // Causes, nearest first (the cause of this error, then its cause, ...).
    const std::vector<std::string>& causes() const { return causes_; }

    // Wraps this error as the cause of a new outer message.
    Error context(std::string outer) &&;
    Error context(std::string outer) const&;

    // "outer: cause: cause"
    std::string display_chain() const;
    // "outer\n\nCaused by:\n    0: cause\n    1: cause" (just the message without causes).
    std::string display_report() const;

private:
    std::string message_;
    std::vector<std::string> causes_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for an unexpected error value.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace base::err

namespace base {
using err::Error;
using err::Result;
}  // namespace base
