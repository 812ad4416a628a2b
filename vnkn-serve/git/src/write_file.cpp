/*
 * Delegates the replacement to the shared file helper and converts its error code into this
 * module's error type.
 */
#include "write_file.hpp"

#include "quillo_utils/atomic_file.hpp"
#include "vnkn_serve/git/git_error.hpp"

namespace vnkn_serve::git {

Status write_file_replacing(const std::filesystem::path& target, std::string_view bytes) {
    if (std::error_code ec = fs::replace_file(target, bytes)) return std::unexpected(io_err(ec));
    return {};
}

}  // namespace vnkn_serve::git
