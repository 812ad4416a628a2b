#include "base/err/os_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace base::err {

std::string os_error_text(int errnum) {
    char buf[256];
    // The GNU strerror_r returns the text, which may or may not live in `buf`.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return fmt::format("{} (os error {})", text, errnum);
}

std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return os_error_text(ec.value());
    return ec.message();
}

Error os_error(int errnum) { return Error(os_error_text(errnum)); }
Error os_error(const std::error_code& ec) { return Error(os_error_text(ec)); }

}  // namespace base::err
