/*
 * Recognises page ids by scanning a path backwards from its end. Both public tests cut off their
 * own ending and leave the rest to the same id check.
 */
#include "export/page_id_pattern.hpp"

namespace vantle_publish_core::export_::page_id_pattern {

namespace {

constexpr std::size_t kMinIdDigits = 12;

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `stem` ends in "-" followed by at least 12 lower-case hexadecimal digits.
bool ends_with_id(std::string_view stem) {
    std::size_t digits = 0;
    while (digits < stem.size() && is_lower_hex(stem[stem.size() - 1 - digits])) ++digits;
    // The size test comes before the index, as a stem made up wholly of hex digits has no
    // character left for the "-".
    return digits >= kMinIdDigits && digits < stem.size() && stem[stem.size() - 1 - digits] == '-';
}

}  // namespace

bool has_page_id(std::string_view path) {
    return path.ends_with(".html") && ends_with_id(path.substr(0, path.size() - 5));
}

bool has_page_id_with_page_number(std::string_view path) {
    if (!path.ends_with(".html")) return false;
    std::string_view stem = path.substr(0, path.size() - 5);
    std::size_t digits = 0;
    while (digits < stem.size() && is_digit(stem[stem.size() - 1 - digits])) ++digits;
    if (digits == 0) return false;
    // "a-0123456789ab.p12.html" loses ".html", then "12", then ".p", which leaves "a-0123456789ab"
    // for the id check.
    stem.remove_suffix(digits);
    if (!stem.ends_with(".p")) return false;
    stem.remove_suffix(2);
    return ends_with_id(stem);
}

}  // namespace vantle_publish_core::export_::page_id_pattern
