#pragma once
// The error record of the file API and its codes.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "quillo_utils/error_record.hpp"

namespace vnkn_serve::fs {

using FsError = ErrorRecord<"FsError">;

template <class T>
using FsResult = std::expected<T, FsError>;

// The codes raised by the path guard and the file operations.
namespace fs_code {
inline constexpr std::string_view workdir_invalid = "workdir_invalid";
inline constexpr std::string_view path_escape = "path_escape";
inline constexpr std::string_view path_invalid = "path_invalid";
inline constexpr std::string_view not_found = "not_found";
inline constexpr std::string_view exists = "exists";
inline constexpr std::string_view not_a_dir = "not_a_dir";
inline constexpr std::string_view not_a_file = "not_a_file";
inline constexpr std::string_view not_markdown = "not_markdown";
inline constexpr std::string_view io = "io";
inline constexpr std::string_view frontmatter = "frontmatter";
inline constexpr std::string_view meta = "meta";
}  // namespace fs_code

inline std::unexpected<FsError> fs_fail(std::string_view code, std::string message) {
    return std::unexpected<FsError>(FsError{std::string(code), std::move(message)});
}

// {"io", "<description> (os error N)"}.
FsError io_error(const std::error_code& ec);

// {"path_escape", "path escapes work-dir"}.
FsError path_escape_error();

// Refuses a name holding a NUL byte ("path_invalid"): the system would read it only up to there.
FsResult<void> refuse_nul_byte(std::string_view name);

}  // namespace vnkn_serve::fs
