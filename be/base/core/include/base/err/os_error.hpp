#pragma once
// Texts of operating-system errors: "No such file or directory (os error 2)".

#include <string>
#include <system_error>

#include "base/err/error.hpp"

namespace base::err {

// The platform's description of the error number, then " (os error N)".
std::string os_error_text(int errnum);
// The same for a system or generic error code; other categories give their message.
std::string os_error_text(const std::error_code& ec);

Error os_error(int errnum);
// The error number as a generic error code.
inline std::error_code errno_code(int errnum) { return {errnum, std::generic_category()}; }
Error os_error(const std::error_code& ec);

}  // namespace base::err
