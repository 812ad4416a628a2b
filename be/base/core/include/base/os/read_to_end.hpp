#pragma once
// Reading an open file descriptor to its end.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <system_error>

namespace base::os {

// Everything from the descriptor's position to the end; `size_hint` sizes the buffer first, so a
// file of that size is held once, with one byte to spare. Reading stops with
// `std::errc::file_too_large` once more than `limit` bytes came, so at most `limit` + 1 bytes are
// held. Interrupted reads are retried; any other failure is its error code.
std::expected<std::string, std::error_code> read_to_end(int fd, std::uint64_t size_hint,
                                                        std::size_t limit = std::numeric_limits<std::size_t>::max() -
                                                                            1);

}  // namespace base::os
