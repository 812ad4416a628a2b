#pragma once
// The error record of the service's answers, one type for every subsystem: a snake_case code and
// a message for people, described under the component name `Name` (FsError, WorkspaceError,
// WorkdirInitErr). The causes of the error stay with the record until its envelope is written
// and logged; they are never sent.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/err/error.hpp"
#include "base/json/form.hpp"

namespace vnkn_serve {

// A record's component name, given as a template argument.
template <std::size_t N>
struct RecordName {
    char text[N];
    consteval RecordName(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <RecordName Name>
struct ErrorRecord {
    std::string code;
    std::string message;
    // What led to the error, nearest first.
    std::vector<std::string> causes{};

    // The record of `error`: its message is sent, its causes are kept for the log.
    static ErrorRecord caused_by(std::string_view code, const base::err::Error& error) {
        return {std::string(code), error.message(), error.causes()};
    }

    // The same error under another component name.
    template <RecordName Other>
    ErrorRecord<Other> as() const {
        return {code, message, causes};
    }

    // "message: cause: cause"
    std::string display_chain() const {
        std::string out = message;
        for (const auto& cause : causes) out.append(": ").append(cause);
        return out;
    }

    // Equal when what is sent is equal.
    bool operator==(const ErrorRecord& other) const { return code == other.code && message == other.message; }
};

template <RecordName Name>
const base::json::form::Record<ErrorRecord<Name>>& form_record(std::type_identity<ErrorRecord<Name>>) {
    namespace form = base::json::form;
    using E = ErrorRecord<Name>;
    static const form::Record<E> record{Name.view(),
                                        {
                                            form::required<&E::code>("code"),
                                            form::required<&E::message>("message"),
                                        }};
    return record;
}

}  // namespace vnkn_serve
