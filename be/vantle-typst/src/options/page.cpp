/*
 * Reads page preset names and turns the page options into a checked page geometry in millimetres.
 * resolve_page validates the columns and font size, picks or checks the page size, applies
 * landscape, settles the margin and then tests whether the text area is wide enough. It stops at
 * the first failed rule, so options with several faults report just one PageError. The two text
 * functions give that error as a message or as a bare name.
 */
#include "vantle_typst/options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace vantle_typst::options {

namespace {

// Both ends of these ranges are allowed.
constexpr std::uint8_t MIN_COLUMNS = 1, MAX_COLUMNS = 3;
constexpr std::uint8_t MIN_FONT_SIZE = 8, MAX_FONT_SIZE = 18;
constexpr std::uint16_t MIN_MARGIN = 8, MAX_MARGIN = 25;
constexpr std::uint16_t MIN_CONTENT = 48, MIN_COLUMN = 40, GUTTER = 4;

struct Size {
    std::uint16_t width, height;
};

}  // namespace

std::optional<PagePreset> parse_page_preset(std::string_view name) {
    std::string lower(name);
    // Only ASCII letters are lowered, so the result does not depend on the locale.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "phone" || lower == "phone-portrait" || lower == "phone_portrait") return PagePreset::Phone;
    if (lower == "a5") return PagePreset::A5;
    if (lower == "a4") return PagePreset::A4;
    if (lower == "custom") return PagePreset::Custom;
    return std::nullopt;
}

std::string page_error_message(PageError error) {
    switch (error) {
        case PageError::OutOfRange: return "page size out of allowed range";
        case PageError::BadAspect: return "page aspect ratio must be between 0.5 and 3.0";
        case PageError::ContentTooNarrow: return "content area too narrow after margins";
        case PageError::CustomSizeMissing: return "custom page requires width and height";
        case PageError::InvalidColumns:
            return fmt::format("columns must be between {} and {}", MIN_COLUMNS, MAX_COLUMNS);
        case PageError::InvalidFontSize:
            return fmt::format("font_size must be between {} and {} pt", MIN_FONT_SIZE, MAX_FONT_SIZE);
    }
    // Reached only by a value that is not one of the enumerators; the switch has no default.
    return {};
}

std::string_view page_error_name(PageError error) {
    switch (error) {
        case PageError::OutOfRange: return "OutOfRange";
        case PageError::BadAspect: return "BadAspect";
        case PageError::ContentTooNarrow: return "ContentTooNarrow";
        case PageError::CustomSizeMissing: return "CustomSizeMissing";
        case PageError::InvalidColumns: return "InvalidColumns";
        case PageError::InvalidFontSize: return "InvalidFontSize";
    }
    return {};
}

std::expected<PageGeometry, PageError> resolve_page(const PdfRenderOptions& options) {
    using std::uint16_t;
    if (options.columns < MIN_COLUMNS || options.columns > MAX_COLUMNS)
        return std::unexpected(PageError::InvalidColumns);
    if (options.font_size && (*options.font_size < MIN_FONT_SIZE || *options.font_size > MAX_FONT_SIZE))
        return std::unexpected(PageError::InvalidFontSize);

    Size size{};
    switch (options.page_preset) {
        case PagePreset::Phone: size = {108, 192}; break;
        case PagePreset::A5: size = {148, 210}; break;
        case PagePreset::A4: size = {210, 297}; break;
        case PagePreset::Custom: {
            // Both sides are needed; a single one is not completed from a preset.
            if (!options.page_width_mm || !options.page_height_mm) return std::unexpected(PageError::CustomSizeMissing);
            const uint16_t w = *options.page_width_mm, h = *options.page_height_mm;
            // These bounds also rule out a division by zero below and keep the ratio small enough
            // for uint16_t.
            if (w < 80 || w > 420 || h < 80 || h > 594) return std::unexpected(PageError::OutOfRange);
            // Height over width in tenths, rounded down: 400 by 198 gives 1980 / 400 = 4 and is
            // refused, while 400 by 200 gives 5 and passes. The ratio is taken before any
            // landscape swap.
            const uint16_t tenths = static_cast<uint16_t>(h * 10 / w);
            if (tenths < 5 || tenths > 30) return std::unexpected(PageError::BadAspect);
            size = {w, h};
            break;
        }
    }
    // From here on width is the final one, so the margin and column checks see the turned page.
    if (options.landscape) std::swap(size.width, size.height);

    // The default is a tenth of the width, rounded to the nearest: 108 gives 11 and 210 gives 21.
    uint16_t margin = options.margin_mm.value_or(static_cast<uint16_t>((size.width + 5) / 10));
    // A margin outside the range is pulled to its edge, not refused. Landscape A4 starts at (297 +
    // 5) / 10 = 30 and ends at 25.
    margin = std::clamp(margin, MIN_MARGIN, MAX_MARGIN);

    if (size.width < 2 * margin + MIN_CONTENT) return std::unexpected(PageError::ContentTooNarrow);
    if (options.columns > 1) {
        const uint16_t n = options.columns;
        // There is one gutter fewer than columns. A phone page with margin 11 and two columns has
        // (108 - 22 - 8 + 4) / 2 = 41 and passes; with three it has 78 / 3 = 26 and fails. The
        // check above keeps the dividend positive.
        const uint16_t column = static_cast<uint16_t>((size.width - 2 * margin - GUTTER * n + GUTTER) / n);
        if (column < MIN_COLUMN) return std::unexpected(PageError::ContentTooNarrow);
    }
    return PageGeometry{size.width, size.height, margin, options.columns, options.landscape};
}

}  // namespace vantle_typst::options
