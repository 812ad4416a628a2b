/*
 * Puts PCRE2's numeric codes into words, with fixed texts for exceeded limits and invalid UTF-8
 * and the library's own message for the rest.
 */
#include "pcre2_handles.hpp"

#include <array>

namespace base::regex::pcre2 {

std::string message(int code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    pcre2_get_error_message(code, buffer.data(), buffer.size());
    return reinterpret_cast<const char*>(buffer.data());
}

Error match_error(int code) {
    if (code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT || code == PCRE2_ERROR_HEAPLIMIT ||
        code == PCRE2_ERROR_JIT_STACKLIMIT) {
        return Error("regular expression is too costly for this text");
    }
    // The codes are negative and ERR1 is the highest, so the range runs downward.
    if (code <= PCRE2_ERROR_UTF8_ERR1 && code >= PCRE2_ERROR_UTF8_ERR21) return Error("text is not valid UTF-8");
    return Error("regular expression failed: " + message(code));
}

}  // namespace base::regex::pcre2
