#pragma once
// Errors as values: a message with a chain of causes, outermost first.

#include <any>
#include <expected>
#include <memory>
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

    // Attaches a typed record (for example the error value of a lower layer) that callers can
    // recover with `find`, also after `context` has wrapped the error.
    template <class T>
    Error with_record(T record) && {
        record_ = std::make_shared<const std::any>(std::move(record));
        return std::move(*this);
    }
    template <class T>
    const T* find() const {
        return record_ ? std::any_cast<T>(record_.get()) : nullptr;
    }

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
    std::shared_ptr<const std::any> record_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for an unexpected error value.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

}  // namespace base::err

namespace base {
using err::Error;
using err::Result;
}  // namespace base
