#pragma once
// The document defaults, paragraph and character styles and list numbering definitions that
// every exported document carries.

#include <string_view>

#include "writer/document.hpp"

namespace vantle_docx::doc_styles {

// Bulleted items use this numbering instance; ordered lists add theirs from 3 on.
inline constexpr std::uint32_t kBulletNumbering = 2;
inline constexpr std::uint32_t kBulletAbstract = 2;
inline constexpr std::uint32_t kDecimalAbstract = 3;
// The character style of code runs: Courier New for every script range, 10 pt, on F5F5F5.
inline constexpr std::string_view kCodeStyle = "Code";

// Fills a new, empty document: defaults, the ten styles followed by the code style, abstract
// numberings 2 and 3 and numbering instance 2.
void apply_doc_defaults(writer::Document& doc);

}  // namespace vantle_docx::doc_styles
