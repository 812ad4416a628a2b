#pragma once
// The options of one PDF export, the page presets and the page geometry they resolve to.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_typst::options {

enum class PagePreset : std::uint8_t {
    Phone,   // 108 × 192 mm
    A5,      // 148 × 210 mm
    A4,      // 210 × 297 mm
    Custom,  // from the options: width 80..=420, height 80..=594
};

// "phone", "phone-portrait", "phone_portrait", "a5", "a4", "custom", ASCII letters in any case
// (nothing trimmed); none for any other text.
std::optional<PagePreset> parse_page_preset(std::string_view name);

struct PdfRenderOptions {
    std::vector<std::filesystem::path> font_dirs{};
    std::vector<std::string> font_families{};
    std::optional<std::string> locale{};
    std::optional<std::string> font_id{};
    std::optional<std::filesystem::path> work_dir{};
    std::optional<std::string> stem{};
    PagePreset page_preset = PagePreset::A4;
    std::optional<std::uint16_t> page_width_mm{};
    std::optional<std::uint16_t> page_height_mm{};
    std::optional<std::uint16_t> margin_mm{};
    std::optional<std::uint8_t> font_size{};
    bool heading_numbering = true;
    bool page_footer = false;
    bool code_line_numbers = true;
    bool load_system_fonts = true;
    bool write_typ = true;
    bool strict_math = false;
    bool landscape = false;
    bool card_classes = false;
    std::uint8_t columns = 1;
};

struct PageGeometry {
    std::uint16_t width_mm = 0;  // after the landscape swap
    std::uint16_t height_mm = 0;
    std::uint16_t margin_mm = 0;  // 8..=25
    std::uint8_t columns = 1;
    bool landscape = false;

    friend bool operator==(const PageGeometry&, const PageGeometry&) = default;
};

enum class PageError : std::uint8_t {
    OutOfRange,
    BadAspect,
    ContentTooNarrow,
    CustomSizeMissing,
    InvalidColumns,
    InvalidFontSize,
};

// The message shown to users ("page aspect ratio must be between 0.5 and 3.0", ...).
std::string page_error_message(PageError error);
// The variant's name ("BadAspect").
std::string_view page_error_name(PageError error);

// Checks the page settings in a fixed order (columns, font size, preset size, custom bounds and
// aspect, margins and column widths) and answers the first failure or the geometry.
std::expected<PageGeometry, PageError> resolve_page(const PdfRenderOptions& options);

}  // namespace vantle_typst::options
