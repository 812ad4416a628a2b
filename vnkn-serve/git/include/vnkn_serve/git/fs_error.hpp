#pragma once
// The error record of the git operations: a short snake_case code and an English message.

#include <expected>
#include <string>
#include <utility>

namespace vnkn_serve::fs {

struct FsError {
    std::string code;
    std::string message;

    friend bool operator==(const FsError&, const FsError&) = default;
};

inline std::unexpected<FsError> fs_fail(std::string code, std::string message) {
    return std::unexpected<FsError>(FsError{std::move(code), std::move(message)});
}

}  // namespace vnkn_serve::fs

namespace vnkn_serve::git {

using fs::FsError;
template <class T>
using Result = std::expected<T, FsError>;
using Status = Result<void>;

}  // namespace vnkn_serve::git
