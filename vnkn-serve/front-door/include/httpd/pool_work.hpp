#pragma once
// Units of work on the blocking pool. Each carries a task id of this process; a unit that throws
// instead of returning, or that the pool drops before it ran, gives a JoinError, which a handler
// answers with 400 and ErrFs {"join_error", <the pool's description>}.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>

#include "base/http/message.hpp"

namespace vnkn_serve::httpd {

struct JoinError {
    enum class Kind { Panicked, Cancelled };
    Kind kind = Kind::Panicked;
    std::uint64_t task_id = 0;
    std::optional<std::string> text;  // the fault's words, when it had any

    // "task {id} panicked with message {text quoted}", "task {id} panicked",
    // "task {id} was cancelled".
    std::string message() const;
};

// A fresh task id: 1, 2, 3 ... for the life of the process.
std::uint64_t next_task_id();

// The words of the exception being handled: `what()` of a std::exception, a thrown text as is,
// nothing for anything else. Call only inside a catch block.
std::optional<std::string> current_exception_text();

// Runs `work` as the unit of task `task_id`: its result, or a Panicked error when it throws.
template <class F>
std::expected<std::invoke_result_t<F&>, JoinError> run_unit(std::uint64_t task_id, F& work) {
    try {
        return work();
    } catch (...) {
        return std::unexpected(JoinError{JoinError::Kind::Panicked, task_id, current_exception_text()});
    }
}

// 400 with ErrFs {"join_error", error.message()}.
base::http::Response join_error_answer(const JoinError& error);

}  // namespace vnkn_serve::httpd
