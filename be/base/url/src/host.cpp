/*
 * Turns the host text of a URL into its kind and serialised form. parse_host picks the route: a
 * leading bracket means IPv6, a non-special scheme means an opaque host, and the rest is a domain.
 * A domain is percent-decoded, converted to ASCII, checked for forbidden bytes and then tested for
 * an IPv4 ending, in that order, because each step can produce the characters the next one looks
 * for. Addresses are parsed to numbers and written back, so different spellings of one address
 * come out the same.
 */
#include "host.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/text/case.hpp"
#include "base/text/number.hpp"
#include "base/text/utf8.hpp"
#include "base/url/encode.hpp"

namespace base::url::detail {

namespace {

using base::text::hex_digit_value;

// "%" is not in this list, so an opaque host may contain escapes, which stay undecoded.
bool is_forbidden_host_byte(unsigned char c) {
    switch (c) {
        case 0x00:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|': return true;
        default: return false;
    }
}

// Applied after percent-decoding, so a "%" still present here is a literal one and is refused.
bool is_forbidden_domain_byte(unsigned char c) {
    return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F;
}

std::unexpected<Error> fail(std::string_view message) { return std::unexpected(Error(std::string(message))); }

// --- IPv6 -------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view s) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    int compress = -1;
    std::size_t p = 0;
    // Gives -1 past the end, which lets the parser look ahead without separate bounds checks.
    auto at = [&](std::size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
    // A leading colon has to be the start of "::". Piece 0 stays zero and counts as part of the
    // compressed run.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        ++piece;
        compress = static_cast<int>(piece);
    }
    while (at(p) != -1) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // A second "::" would leave the length of each run ambiguous.
            if (compress != -1) return std::nullopt;
            ++p;
            ++piece;
            compress = static_cast<int>(piece);
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four digits are read. A fifth is neither ":" nor the end, so it is refused
        // below.
        while (length < 4 && at(p) != -1 && hex_digit_value(s[p]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit_value(s[p]));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            // The digits just read as hex were the first decimal number of an embedded IPv4
            // address, so step back and read them again.
            p -= length;
            // The IPv4 tail fills two pieces, so it can start no later than piece 6.
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (at(p) < '0' || at(p) > '9') return std::nullopt;
                while (at(p) >= '0' && at(p) <= '9') {
                    const int number = at(p) - '0';
                    // -1 means no digit yet. A 0 followed by another digit is a leading zero,
                    // which is refused here, unlike in a plain IPv4 host.
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Two decimal numbers share a piece: "1.2" gives 1 * 0x100 + 2 = 0x0102. The index
                // moves on after the second and fourth number.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end has no piece after it. For "1::" the next character is
            // another colon, so it passes.
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Moves the pieces after "::" to the end, last one first. For "1::2", piece is 3 and compress
    // is 2, so one swap takes the 2 from index 2 to index 7 and leaves zeros between.
    if (compress != -1) {
        std::size_t swaps = piece - static_cast<std::size_t>(compress);
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[static_cast<std::size_t>(compress) + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
    // The first longest run of two or more zero pieces is compressed.
    int best_start = -1;
    // Starting at 1 keeps a lone zero piece from being compressed, and the strict comparison below
    // keeps the first of equally long runs.
    int best_len = 1;
    for (int i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
            // Past index 0 the previous piece has already written one colon, so one more completes
            // "::". 1:0:0:0:0:0:0:2 becomes "1:" then ":" then "2".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        out += fmt::format("{:x}", a[i]);
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// --- IPv4 -------------------------------------------------------------------------------

// One dotted part: decimal, 0x hex or leading-zero octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix is removed before the digits are read, so "0x" alone is 0. "010" is 8, "08" fails
    // on its second digit, and a single "0" stays decimal.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : s) {
        const int d = hex_digit_value(c);
        if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
        value = value * radix + static_cast<unsigned>(d);
        // Capping at 2^32 prevents overflow on long input while the loop goes on checking the
        // remaining digits. The cap is above every limit in parse_ipv4, so the number is refused
        // there.
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // too large either way
    }
    return value;
}

// The pieces between the dots, empty ones included.
std::vector<std::string_view> dot_parts(std::string_view s) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        // At least one part is returned, even for an empty string, so callers may use back() at
        // once. The parts are views into the argument.
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool ends_in_a_number(std::string_view s) {
    std::vector<std::string_view> parts = dot_parts(s);
    // One trailing dot is ignored, so "1.2.3.4." still counts as ending in a number.
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    // A bare "0x" matches too. A name such as "foo.0x1" is therefore sent to parse_ipv4 and
    // refused there, not accepted as a domain.
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
    std::vector<std::string_view> parts = dot_parts(s);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // The last number fills all bytes the earlier ones leave. With four parts the limit is 2^8,
    // with two it is 2^24, with one it is 2^32.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t ipv4 = numbers.back();
    // "127.1" gives 1 + (127 << 24), which is 127.0.0.1.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t a) {
    return fmt::format("{}.{}.{}.{}", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
}

// --- domains ----------------------------------------------------------------------------

const UIDNA* uts46() {
    // Opened once on first use and shared by later calls. A failed open is remembered as null,
    // which the caller must test.
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return U_SUCCESS(status) ? p : nullptr;
    }();
    return idna;
}

bool needs_idna(std::string_view domain) {
    for (unsigned char c : domain) {
        if (c >= 0x80) return true;
    }
    // Labels already in the ASCII-compatible form are checked too.
    for (std::size_t start = 0; start <= domain.size();) {
        const std::size_t dot = domain.find('.', start);
        const std::string_view label = domain.substr(start, dot == std::string_view::npos ? domain.npos : dot - start);
        if (label.size() >= 4 && base::text::eq_ignore_ascii_case(label.substr(0, 4), "xn--")) return true;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return false;
}

Result<std::string> domain_to_ascii(const std::string& domain) {
    // Plain ASCII names only need lower-casing and do not touch ICU.
    if (!needs_idna(domain)) return base::text::ascii_lowercase(domain);
    const UIDNA* idna = uts46();
    if (idna == nullptr) return fail("invalid international domain name");
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                 static_cast<int32_t>(out.size()), &info, &status);
        // On overflow ICU returns the length it needs, so the second attempt uses a buffer of that
        // size plus a terminator.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n) + 1, '\0');
            continue;
        }
        // Hyphen placement and DNS lengths are not checked by URL parsing.
        const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                 UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                 UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
        // Two channels are tested: status reports failures of the call, info.errors reports
        // problems in the name itself.
        if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return fail("invalid international domain name");
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    return fail("invalid international domain name");
}

}  // namespace

Result<Host> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return fail("invalid IPv6 address");
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return fail("invalid IPv6 address");
        return Host{HostKind::Ipv6, serialize_ipv6(*address)};
    }
    if (!special) {
        // Tested on the raw text, before any encoding could hide a forbidden byte.
        for (unsigned char c : input) {
            if (is_forbidden_host_byte(c)) return fail("invalid domain character");
        }
        if (input.empty()) return Host{HostKind::Empty, ""};
        return Host{HostKind::Opaque, percent_encode(input, c0_control_set)};
    }
    const std::string domain = percent_decode_lossy(input);
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::unexpected(std::move(ascii.error()));
    if (ascii->empty()) return fail("empty host");
    // "a%2Fb" decodes to "a/b", so this test has to see the converted name and not the input.
    for (unsigned char c : *ascii) {
        if (is_forbidden_domain_byte(c)) return fail("invalid domain character");
    }
    if (ends_in_a_number(*ascii)) {
        const auto ipv4 = parse_ipv4(*ascii);
        if (!ipv4) return fail("invalid IPv4 address");
        return Host{HostKind::Ipv4, serialize_ipv4(*ipv4)};
    }
    return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace base::url::detail
