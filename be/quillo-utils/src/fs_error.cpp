/*
 * Builds the errors shared by the path guards, and refuses names with a NUL byte, which a system
 * call taking a C string would cut short there.
 */
#include "quillo_utils/fs_error.hpp"

#include "base/err/os_error.hpp"

namespace vnkn_serve::fs {

FsError io_error(const std::error_code& ec) { return FsError{std::string(fs_code::io), base::err::os_error_text(ec)}; }

FsError path_escape_error() { return FsError{std::string(fs_code::path_escape), "path escapes work-dir"}; }

FsResult<void> refuse_nul_byte(std::string_view name) {
    if (name.find('\0') == std::string_view::npos) return {};
    return fs_fail(fs_code::path_invalid, "file name contained an unexpected NUL byte");
}

}  // namespace vnkn_serve::fs
