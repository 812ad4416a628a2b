#pragma once
// The engine's one error record: a kind with its payload and an optional cause, so that a
// failure deep inside a render reaches the caller as a chain from the outside in.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/err/error.hpp"

namespace vexa {

enum class ErrorKind {
    Msg,
    CircularExtend,
    MissingParent,
    TemplateNotFound,
    FilterNotFound,
    TestNotFound,
    InvalidMacroDefinition,
    FunctionNotFound,
    Json,
    CallFunction,
    CallFilter,
    CallTest,
    Io,
    Utf8Conversion,
};

class Error {
public:
    // A `Msg` error.
    Error(std::string message) : text_(std::move(message)) {}
    Error(const char* message) : text_(message) {}

    static Error msg(std::string message) { return Error(std::move(message)); }
    static Error msg(const char* message) { return Error(message); }
    // Only the other error's display text is kept; its kind and cause are dropped.
    static Error msg(const Error& other) { return Error(other.to_string()); }
    // A `Msg` error with `cause` as its source.
    static Error chain(std::string message, Error cause);
    // A foreign error with its own chain becomes a chain of `Msg` causes.
    static Error chain(std::string message, const base::Error& cause);
    static Error from_base(const base::Error& error);

    static Error call_function(std::string name, Error cause);
    static Error call_filter(std::string name, Error cause);
    static Error call_test(std::string name, Error cause);
    static Error missing_parent(std::string current, std::string parent);
    static Error circular_extend(std::string tpl, std::vector<std::string> chain);
    static Error template_not_found(std::string name);
    static Error filter_not_found(std::string name);
    static Error test_not_found(std::string name);
    static Error function_not_found(std::string name);
    static Error invalid_macro_definition(std::string name);
    static Error json(std::string message);
    static Error io_error(std::error_code code);
    static Error utf8_conversion(std::string context, std::string detail);

    ErrorKind kind() const { return kind_; }
    // The payload text: the message, template, filter, test, function or macro name, the JSON
    // error's text, the I/O kind's name, or the UTF-8 context; `tpl` for `CircularExtend` and
    // `current` for `MissingParent`.
    const std::string& payload() const { return text_; }
    // `parent` of `MissingParent`.
    const std::string& parent() const { return second_; }
    // `inheritance_chain` of `CircularExtend`.
    const std::vector<std::string>& inheritance_chain() const { return names_; }

    const Error* source() const { return source_.get(); }

    // This error's own text, never its cause's.
    std::string to_string() const;
    // Own text first, then each cause's text.
    std::vector<std::string> chain_texts() const;
    // "outer: cause: cause"
    std::string display_chain() const;
    // `Error { kind: Msg("x"), source: None }`
    std::string debug() const;
    // The foundation's error with the same chain of texts.
    base::Error to_base() const;

private:
    Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    ErrorKind kind_ = ErrorKind::Msg;
    std::string text_;
    std::string second_;
    std::vector<std::string> names_;
    std::shared_ptr<const Error> source_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

}  // namespace vexa
