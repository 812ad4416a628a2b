#pragma once
// The debug lines of the document world's file lookups.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantle_typst::pdf_img_log {

// The first four bytes (fewer when there are fewer) in upper-case hexadecimal: "89504E47".
std::string bytes_head(std::string_view bytes);

// What the engine will take the file for, judged by its extension ("typst-will-use:png", ...).
std::string path_ext_hint(std::string_view typst_path);

// One debug line (target vantle_typst::pdf_img_log) for a file the world served or failed to.
void log_file_resolve(std::string_view typst_path, std::string_view outcome,
                      const std::optional<std::filesystem::path>& disk_path, std::optional<std::string_view> bytes,
                      std::string_view detail);

}  // namespace vantle_typst::pdf_img_log
