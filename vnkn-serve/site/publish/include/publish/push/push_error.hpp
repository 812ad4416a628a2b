#pragma once
// The error values of publish push: the workspace record, and its two common makers.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "envelopes/workspace_error.hpp"
#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::publish::push {

using workspace::WorkspaceError;

template <class T>
using PushResult = std::expected<T, WorkspaceError>;

// {"publish_push", "{prefix}: {the system's text}"}
WorkspaceError push_io_error(std::string_view prefix, const std::error_code& ec);

// A failure of the git service or the dist checks, passed on with its code and message.
inline WorkspaceError passed_on(const fs::FsError& e) { return e.as<"WorkspaceError">(); }

}  // namespace vnkn_serve::publish::push
