/*
 * Changes letter case in two ways: byte by byte for the ASCII letters alone, and through ICU for
 * whole UTF-8 text under the root locale. Both ICU conversions run through map_case, which takes
 * the ICU function as a parameter and uses a case map kept per thread. When ICU cannot do the
 * work, the text comes back unchanged rather than as an error.
 */
#include "base/text/case.hpp"

#include <unicode/ucasemap.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace base::text {

// Plain range tests do not depend on the C locale and leave bytes from 0x80 up alone, so
// multi-byte UTF-8 sequences stay intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string ascii_uppercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

namespace {

using CaseMapFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

struct CaseMapCloser {
    void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// The root locale gives the default (language-independent) mappings.
const UCaseMap* root_case_map() {
    // Opened on a thread's first use and closed when the thread ends. A failed open leaves null
    // here, and it is not tried again on that thread.
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
    }();
    return map.get();
}

std::string map_case(std::string_view text, CaseMapFn fn) {
    if (text.empty()) return {};
    const UCaseMap* map = root_case_map();
    // ICU takes int32_t lengths; this bound keeps the buffer of one and a half times the text
    // within them.
    if (map == nullptr || text.size() > INT32_MAX / 3) return std::string(text);
    std::string out(text.size() + text.size() / 2 + 4, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = fn(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                             static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow n is the full length needed, so the second attempt fits. An exact fit
            // without a terminator is only a warning, which U_FAILURE does not count.
            out.assign(static_cast<std::size_t>(n), '\0');
            continue;
        }
        if (U_FAILURE(status)) break;
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return std::string(text);
}

}  // namespace

std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }
std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }

}  // namespace base::text
