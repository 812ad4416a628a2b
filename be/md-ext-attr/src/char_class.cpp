/*
 * Classifies code points by ICU general categories and properties, with plain range checks for
 * ASCII.
 */
#include "char_class.hpp"

#include <unicode/uchar.h>

namespace md_ext_attr::detail {

bool is_unicode_alphanumeric(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    auto mask = U_GET_GC_MASK(c);
    return (mask & U_GC_N_MASK) != 0;
}

// Unlike the function above, this accepts marks that are not alphabetic, such as the combining
// acute accent U+0301.
bool is_letter_number_or_mark(char32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
    auto mask = U_GET_GC_MASK(static_cast<UChar32>(cp));
    return (mask & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK)) != 0;
}

}  // namespace md_ext_attr::detail
