/*
 * Maps the JSON keys of a PDF render request to the members of its form types. Each form_record
 * overload builds its record once, on first use, and returns a reference to that same object
 * afterwards. The type_identity argument carries no data and only selects the overload.
 */
#include "vnkn_serve/pdf/forms.hpp"

namespace vnkn_serve::pdf {

std::string default_page_preset() { return "a4"; }

const form::Record<PdfRenderOptionsIn>& form_record(std::type_identity<PdfRenderOptionsIn>) {
    using O = PdfRenderOptionsIn;
    // The quoted names are what clients send: renaming a member leaves them alone, while changing
    // one changes the API.
    static const form::Record<O> r{"PdfRenderOptionsIn", {
        form::defaulted<&O::page_preset>("pagePreset"),
        form::defaulted<&O::page_width_mm>("pageWidthMm"),
        form::defaulted<&O::page_height_mm>("pageHeightMm"),
        form::defaulted<&O::margin_mm>("marginMm"),
        form::defaulted<&O::heading_numbering>("headingNumbering"),
        form::defaulted<&O::page_footer>("pageFooter"),
        form::defaulted<&O::code_line_numbers>("codeLineNumbers"),
        form::defaulted<&O::locale>("locale"),
        form::defaulted<&O::load_system_fonts>("loadSystemFonts"),
        form::defaulted<&O::write_typ>("writeTyp"),
        form::defaulted<&O::columns>("columns"),
        form::defaulted<&O::landscape>("landscape"),
        form::defaulted<&O::font_size>("fontSize"),
    }};
    return r;
}

const form::Record<PdfRenderForm>& form_record(std::type_identity<PdfRenderForm>) {
    // The work folder and the markdown text are the two fields marked required.
    static const form::Record<PdfRenderForm> r{"PdfRenderForm", {
        form::required<&PdfRenderForm::work_dir>("workDir"),
        form::required<&PdfRenderForm::markdown>("markdown"),
        form::defaulted<&PdfRenderForm::source_path>("sourcePath"),
        form::defaulted<&PdfRenderForm::cache_root>("cacheRoot"),
        form::defaulted<&PdfRenderForm::options>("options"),
    }};
    return r;
}

}  // namespace vnkn_serve::pdf
