// Formats with a text header: Radiance HDR and the PNM family (PBM, PGM, PPM and PAM).

#include <string>

#include "image_header/readers.hpp"

namespace vantle_publish_core::image_header {
namespace {

// The largest value that fits the 32-bit fields of Size.
constexpr std::uint64_t kMaxSide = 0xFFFFFFFFu;

bool is_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Decimal digits at `pos` (at least one) ended by another byte; `pos` moves past the digits.
base::Result<std::uint64_t> read_number(HeaderSource& source, std::uint64_t& pos) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (true) {
        // The byte that ends the number is read but left in place, so a number at the very end of
        // the file is an error.
        auto c = source.byte(pos);
        if (!c) return std::unexpected(std::move(c.error()));
        if (!is_digit(*c)) break;
        value = value * 10 + (*c - '0');
        // Checking after each digit keeps value small enough that the next multiplication cannot
        // overflow, however many digits follow.
        if (value > kMaxSide) return base::err::fail("image size out of range");
        ++digits, ++pos;
    }
    if (digits == 0) return base::err::fail("number expected in image header");
    return value;
}

// The line at `pos` without its end; `pos` moves past the newline.
base::Result<std::string> read_line(HeaderSource& source, std::uint64_t& pos) {
    std::string line;
    while (true) {
        // The line needs its newline: a last line without one ends in the source's end-of-file
        // error. Its length is bounded by the source's read budget.
        auto c = source.byte(pos++);
        if (!c) return std::unexpected(std::move(c.error()));
        if (*c == '\n') return line;
        line.push_back(static_cast<char>(*c));
    }
}

// Skips white space and "#" comments up to the next token.
base::Result<void> skip_separators(HeaderSource& source, std::uint64_t& pos) {
    while (true) {
        auto c = source.byte(pos);
        if (!c) return std::unexpected(std::move(c.error()));
        if (is_space(*c)) {
            ++pos;
        } else if (*c == '#') {
            // read_line takes the newline too, so the loop goes on at the start of the next line.
            auto comment = read_line(source, pos);
            if (!comment) return std::unexpected(std::move(comment.error()));
        } else {
            return {};
        }
    }
}

base::Result<Size> read_pam(HeaderSource& source) {
    // Starts after "P7" and its white space byte. Sides left at 0 by a missing WIDTH or HEIGHT
    // line are turned down by nonzero at ENDHDR.
    std::uint64_t pos = 3, width = 0, height = 0;
    while (true) {
        auto line = read_line(source, pos);
        if (!line) return std::unexpected(std::move(line.error()));
        if (!line->empty() && line->back() == '\r') line->pop_back();
        if (*line == "ENDHDR") return nonzero(width, height);
        const bool is_width = line->starts_with("WIDTH "), is_height = line->starts_with("HEIGHT ");
        // Other fields and comment lines are passed over.
        if (!is_width && !is_height) continue;
        std::uint64_t value = 0;
        // 6 and 7 are the lengths of "WIDTH " and "HEIGHT ", so the search starts at the value and
        // allows extra spaces.
        std::size_t i = line->find_first_not_of(' ', is_width ? 6 : 7);
        if (i == std::string::npos || !is_digit(static_cast<std::uint8_t>((*line)[i])))
            return base::err::fail("number expected in image header");
        // Text after the digits is ignored, and a repeated field overwrites the earlier value.
        for (; i < line->size() && is_digit(static_cast<std::uint8_t>((*line)[i])); ++i) {
            value = value * 10 + static_cast<std::uint64_t>((*line)[i] - '0');
            if (value > kMaxSide) return base::err::fail("image size out of range");
        }
        (is_width ? width : height) = value;
    }
}

}  // namespace

base::Result<Size> read_pnm(HeaderSource& source) {
    auto magic = source.at(0, 3);
    if (!magic) return std::unexpected(std::move(magic.error()));
    const std::uint8_t kind = (*magic)[1];
    if ((*magic)[0] != 'P' || kind < '1' || kind > '7' || !is_space((*magic)[2]))
        return base::err::fail("not a PNM file");
    // Kind 7 has named fields, while kinds 1 to 6 give width and height as bare numbers.
    if (kind == '7') return read_pam(source);
    // Starts on the white space after the magic, which skip_separators consumes. "P6\n# x\n640
    // 480\n" gives 640 and then 480; what follows the height is not parsed.
    std::uint64_t pos = 2;
    std::uint64_t sides[2];
    for (auto& side : sides) {
        if (auto skipped = skip_separators(source, pos); !skipped) return std::unexpected(std::move(skipped.error()));
        auto number = read_number(source, pos);
        if (!number) return std::unexpected(std::move(number.error()));
        side = *number;
    }
    return nonzero(sides[0], sides[1]);
}

// "#?" first line, variables up to an empty line, then the resolution line "-Y h +X w" (or
// rotated: "+X w -Y h").
base::Result<Size> read_hdr(HeaderSource& source) {
    std::uint64_t pos = 0;
    auto first = read_line(source, pos);
    if (!first) return std::unexpected(std::move(first.error()));
    if (!first->starts_with("#?")) return base::err::fail("not a Radiance HDR file");
    while (true) {
        // The variables' contents do not matter here; the loop just looks for the empty line that
        // ends them.
        auto line = read_line(source, pos);
        if (!line) return std::unexpected(std::move(line.error()));
        if (line->empty()) break;
    }
    auto resolution = read_line(source, pos);
    if (!resolution) return std::unexpected(std::move(resolution.error()));
    char axis[2];
    std::uint64_t value[2];
    std::size_t i = 0;
    const std::string& text = *resolution;
    // Each pass takes a sign, an axis letter and a number. "-Y 768 +X 1024" gives axes Y, X and
    // values 768, 1024.
    for (int k = 0; k < 2; ++k) {
        while (i < text.size() && text[i] == ' ') ++i;
        // The signs give the direction of the scan and do not change the size, so they are checked
        // but not kept.
        if (i + 1 >= text.size() || (text[i] != '-' && text[i] != '+') || (text[i + 1] != 'X' && text[i + 1] != 'Y'))
            return base::err::fail("Radiance HDR file without resolution line");
        axis[k] = text[i + 1];
        i += 2;
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size() || !is_digit(static_cast<std::uint8_t>(text[i])))
            return base::err::fail("Radiance HDR file without resolution line");
        value[k] = 0;
        for (; i < text.size() && is_digit(static_cast<std::uint8_t>(text[i])); ++i) {
            value[k] = value[k] * 10 + static_cast<std::uint64_t>(text[i] - '0');
            if (value[k] > kMaxSide) return base::err::fail("image size out of range");
        }
    }
    // Two equal letters would leave one side unknown.
    if (axis[0] == axis[1]) return base::err::fail("Radiance HDR file without resolution line");
    // The letter picks the side, not the position: a line starting with Y has its width second, so
    // the example gives 1024 by 768.
    return axis[0] == 'Y' ? nonzero(value[1], value[0]) : nonzero(value[0], value[1]);
}

}  // namespace vantle_publish_core::image_header
