/*
 * Keeps an error as its outermost message plus causes ordered from nearest to root, and prints
 * them on one line or as a report. Adding context moves the current message to the front of the
 * causes, so both printers just walk front to back.
 */
#include "base/err/error.hpp"

namespace base::err {

Error Error::context(std::string outer) && {
    Error wrapped(std::move(outer));
    wrapped.causes_.reserve(causes_.size() + 1);
    wrapped.causes_.push_back(std::move(message_));
    for (auto& c : causes_) wrapped.causes_.push_back(std::move(c));
    wrapped.record_ = std::move(record_);
    return wrapped;
}

// Copies first, so the original stays usable; the rvalue overload moves its strings out instead.
Error Error::context(std::string outer) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(outer));
}

std::string Error::display_chain() const {
    std::string out = message_;
    for (const auto& c : causes_) {
        out += ": ";
        out += c;
    }
    return out;
}

std::string Error::display_report() const {
    std::string out = message_;
    if (causes_.empty()) return out;
    out += "\n\nCaused by:";
    if (causes_.size() == 1) {
        out += "\n    ";
        out += causes_.front();
        return out;
    }
    for (std::size_t i = 0; i < causes_.size(); ++i) {
        out += "\n    " + std::to_string(i) + ": " + causes_[i];
    }
    return out;
}

}  // namespace base::err
