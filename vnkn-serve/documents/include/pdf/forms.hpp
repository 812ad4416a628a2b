#pragma once
// The request form of the PDF export route and its typesetting options.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "base/json/form.hpp"

namespace vnkn_serve::pdf {

namespace form = base::json::form;

// The page preset used when a form names none.
std::string default_page_preset();

// Every option has a default, so an absent, empty or partial options record reads to the same
// values key by key. The reader takes any preset name, column count and font size; the export
// refuses what it cannot lay out.
struct PdfRenderOptionsIn {
    std::string page_preset = default_page_preset();
    std::optional<std::uint16_t> page_width_mm;
    std::optional<std::uint16_t> page_height_mm;
    // none: an automatic margin of 10% of the page width
    std::optional<std::uint16_t> margin_mm;
    bool heading_numbering = true;
    bool page_footer = false;
    bool code_line_numbers = true;
    std::optional<std::string> locale;
    bool load_system_fonts = true;
    bool write_typ = true;
    std::uint8_t columns = 1;
    bool landscape = false;
    // none: the typesetting engine's own size
    std::optional<std::uint8_t> font_size;

    bool operator==(const PdfRenderOptionsIn&) const = default;
};

struct PdfRenderForm {
    std::string work_dir;
    // The editor's buffer, unsaved changes included.
    std::string markdown;
    std::optional<std::string> source_path;
    std::optional<std::string> cache_root;
    PdfRenderOptionsIn options;
};

const form::Record<PdfRenderOptionsIn>& form_record(std::type_identity<PdfRenderOptionsIn>);
const form::Record<PdfRenderForm>& form_record(std::type_identity<PdfRenderForm>);

}  // namespace vnkn_serve::pdf
