#pragma once
// Writing all of a text to an open file descriptor.

#include <expected>
#include <span>
#include <string_view>
#include <system_error>

namespace base::os {

// Writes every byte of `bytes` at the descriptor's position, however many writes that takes.
// Interrupted writes are retried; any other failure is its error code (a write that takes nothing
// is `std::errc::io_error`). What went before a failure stays written.
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);
// `write_all` of the parts one after the other, gathered into as few writes as the system
// allows (a write takes up to IOV_MAX parts), so that many small parts cost no copy into one text.
std::expected<void, std::error_code> write_all(int fd, std::span<const std::string_view> parts);

}  // namespace base::os
