#pragma once
// Structured, levelled logging: events with a target, a level, a message and fields, optionally
// inside spans. Events go to the process-wide subscriber (log_subscriber.hpp); without one they
// are dropped. This header stays light: it is included by every library that logs.

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

namespace base::log {

// Severity, most severe first; a larger value is more verbose.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The capital name: "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// One field value, borrowed for the length of the call.
class FieldValue {
public:
    enum class Kind : std::uint8_t { Text, Signed, Unsigned, Float, Bool };

    FieldValue(std::string_view text) : kind_(Kind::Text), text_(text) {}
    FieldValue(const char* text) : kind_(Kind::Text), text_(text) {}
    FieldValue(const std::string& text) : kind_(Kind::Text), text_(text) {}
    FieldValue(bool b) : kind_(Kind::Bool), bool_(b) {}
    FieldValue(double f) : kind_(Kind::Float), float_(f) {}
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
    FieldValue(I i) {
        if constexpr (std::is_signed_v<I>) {
            kind_ = Kind::Signed;
            signed_ = i;
        } else {
            kind_ = Kind::Unsigned;
            unsigned_ = i;
        }
    }

    Kind kind() const { return kind_; }
    std::string_view text() const { return text_; }
    std::int64_t as_signed() const { return signed_; }
    std::uint64_t as_unsigned() const { return unsigned_; }
    double as_float() const { return float_; }
    bool as_bool() const { return bool_; }

    // Text unchanged; numbers and booleans in their plain form.
    std::string display() const;
    // Text quoted with escapes; numbers and booleans in their plain form.
    std::string debug() const;

private:
    Kind kind_ = Kind::Text;
    std::string_view text_;
    union {
        std::int64_t signed_;
        std::uint64_t unsigned_ = 0;
        double float_;
        bool bool_;
    };
};

struct Field {
    std::string_view name;
    FieldValue value;
};

// What is known of an event before its message is built.
struct Metadata {
    Level level;
    std::string_view target;
    std::source_location location;

    // "event file:line", the name of the call site.
    std::string name() const;
};

// One span of the current thread's span stack.
struct SpanRecord {
    std::string_view name;
    std::string fields;  // "a=1 b=\"x\"", empty when the span has no fields
};

struct Event {
    const Metadata& meta;
    std::string_view message;
    std::span<const Field> fields;
    std::span<const SpanRecord* const> spans;  // outermost first
};

// True when the installed subscriber wants events of this level and target.
bool enabled(const Metadata& meta);
// Hands an event to the installed subscriber (which filters again per layer).
void dispatch(const Metadata& meta, std::string_view message, std::span<const Field> fields);

// Logs `message` with `fields` when any layer wants the event.
inline void event(Level level, std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {},
                  std::source_location loc = std::source_location::current()) {
    Metadata meta{level, target, loc};
    if (enabled(meta)) dispatch(meta, message, std::span<const Field>(fields.begin(), fields.size()));
}

// A format string with the call site it was written at.
template <class... A>
struct FormatAt {
    fmt::format_string<A...> format;
    std::source_location location;

    template <class S>
        requires std::is_convertible_v<const S&, std::string_view>
    consteval FormatAt(const S& s, std::source_location loc = std::source_location::current())
        : format(s), location(loc) {}
};

// Formats and hands on an event already found wanted. Cold and out of line, as most events are
// dropped: a call site then costs the level test and a call, not the formatting code.
template <class... A>
[[gnu::cold, gnu::noinline]] void format_and_dispatch(const Metadata& meta, fmt::format_string<A...> format,
                                                      A&&... args) {
    const std::string message = fmt::format(format, std::forward<A>(args)...);
    dispatch(meta, message, {});
}

template <class... A>
void log(Level level, std::string_view target, FormatAt<std::type_identity_t<A>...> f, A&&... args) {
    const Metadata meta{level, target, f.location};
    if (!enabled(meta)) [[likely]]
        return;
    format_and_dispatch<A...>(meta, f.format, std::forward<A>(args)...);
}

template <class... A>
void error(std::string_view target, FormatAt<std::type_identity_t<A>...> f, A&&... args) {
    log<A...>(Level::Error, target, f, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view target, FormatAt<std::type_identity_t<A>...> f, A&&... args) {
    log<A...>(Level::Warn, target, f, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view target, FormatAt<std::type_identity_t<A>...> f, A&&... args) {
    log<A...>(Level::Info, target, f, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view target, FormatAt<std::type_identity_t<A>...> f, A&&... args) {
    log<A...>(Level::Debug, target, f, std::forward<A>(args)...);
}
template <class... A>
void trace(std::string_view target, FormatAt<std::type_identity_t<A>...> f, A&&... args) {
    log<A...>(Level::Trace, target, f, std::forward<A>(args)...);
}

// A span on the current thread for the guard's lifetime: events logged meanwhile carry its name
// and fields as context. For synchronous scopes (the stack is per thread).
class Span {
public:
    explicit Span(std::string_view name, std::initializer_list<Field> fields = {});
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

private:
    SpanRecord record_;
};

// The current thread's spans, outermost first.
std::span<const SpanRecord* const> current_spans();

}  // namespace base::log
