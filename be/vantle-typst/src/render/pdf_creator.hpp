#pragma once
// The creator entry of the PDF files the engine writes: "Typst {version}" in the information
// dictionary and in the XMP packet, replaced by a setting of ours.

#include "base/err/error.hpp"

#include <string>
#include <string_view>

namespace vantle_typst::render {

// The creator written into exported PDF files (a product URL of 15 characters).
inline constexpr std::string_view PDF_CREATOR = "https://vnt.app";

// The PDF with both creator entries set to `creator`, the metadata stream's length and every
// cross-reference offset moved along. Fails for files that are not laid out as the engine writes
// them (one classic cross-reference table, the XMP packet uncompressed with a direct length).
// The bytes are edited where they are (what follows an edit moves, the rest stays put).
base::Result<std::string> set_pdf_creator(std::string pdf, std::string_view creator);

}  // namespace vantle_typst::render
