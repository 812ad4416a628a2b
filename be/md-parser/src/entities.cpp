/*
 * Decodes character references such as "&amp;" and "&#65;" into UTF-8. scan_entity() checks the
 * syntax and decodes numeric forms itself, while names go to a binary search in a constant table,
 * which must be sorted in byte order.
 */
#include "entities.hpp"

#include "base/text/utf8.hpp"
#include "md_parser/escape.hpp"

#include <algorithm>
#include <cstring>

namespace md_parser::detail {

std::string_view lookup_named_entity(std::string_view name) {
    // strncmp stops at a NUL, so a name holding one could match a shorter table name.
    if (name.find('\0') != std::string_view::npos) return {};
    const NamedEntity* begin = kNamedEntities;
    const NamedEntity* end = kNamedEntities + kNamedEntityCount;
    // The table's names are compared without measuring them first: up to the name's length, a
    // shorter table name ends in its terminator, which sorts before any byte of a name (none is
    // a terminator).
    const NamedEntity* it = std::lower_bound(begin, end, name, [](const NamedEntity& e, std::string_view n) {
        return std::strncmp(e.name, n.data(), n.size()) < 0;
    });
    // Longer table names that begin with `name` compare equal over its length, but the exact name
    // sorts before them. The search therefore lands on it if it exists, and the terminator test
    // tells it from a mere prefix match.
    if (it != end && std::strncmp(it->name, name.data(), name.size()) == 0 && it->name[name.size()] == '\0')
        return it->value;
    return {};
}

namespace {

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::size_t scan_entity(std::string_view text, std::string& out) {
    if (text.size() < 3 || text[0] != '&') return 0;
    if (text[1] == '#') {
        std::size_t i = 2;
        char32_t cp = 0;
        std::size_t digits = 0;
        if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
            ++i;
            // The digit limits, six here and seven for decimal, keep `cp` from overflowing. A
            // further digit stands where the ";" must be, so the whole reference is rejected.
            while (i < text.size() && hex_value(text[i]) >= 0 && digits < 6) {
                cp = cp * 16 + static_cast<char32_t>(hex_value(text[i]));
                ++i;
                ++digits;
            }
        } else {
            while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 7) {
                cp = cp * 10 + static_cast<char32_t>(text[i] - '0');
                ++i;
                ++digits;
            }
        }
        if (digits == 0 || i >= text.size() || text[i] != ';') return 0;
        // A numeric reference to NUL decodes as U+FFFD.
        base::text::append_utf8(out, cp == 0 ? char32_t{0xFFFD} : cp);
        return i + 1;
    }
    std::size_t i = 1;
    while (i < text.size() && i <= 32 && is_alnum(text[i])) ++i;
    // For "&amp;" the scan stops at 4, the name is the three bytes from 1, and the length returned
    // is 5. Every failing path returns before `out` is touched.
    if (i == 1 || i >= text.size() || text[i] != ';') return 0;
    std::string_view value = lookup_named_entity(text.substr(1, i - 1));
    if (value.empty()) return 0;
    out.append(value);
    return i + 1;
}

}  // namespace md_parser::detail

namespace md_parser {

std::string_view named_character_reference(std::string_view name) { return detail::lookup_named_entity(name); }

}  // namespace md_parser
