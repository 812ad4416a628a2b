#pragma once
// The options of one DOCX export and the parser switches it reads notes with.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantle_docx::ast_prepare {

struct DocxExportOptions {
    // Subtrees whose attribute group carries one of these tags are removed.
    std::vector<std::string> exclude_tags{"private"};
    // Relative image paths are resolved against this folder; none: the current folder.
    std::optional<std::filesystem::path> image_base_dir;
    // Cache folder of the formula renderer; none: its default cache.
    std::optional<std::filesystem::path> formula_cache_dir;
    // The note exported (its path in the workspace), named when its formulas stay TeX because the
    // math package is missing; empty for text without a note.
    std::string note;
    bool allow_remote_images = true;
    // Hosts that are not public yet may serve remote images ("host" on ports 80 and 443,
    // "host:port"); remote images are fetched from public addresses only otherwise.
    std::vector<std::string> image_allowed_hosts;
    // When set, local images are opened beneath this folder (the workspace) without following a
    // link: one outside it is left as its text.
    std::optional<std::filesystem::path> image_root;
    // The decoded pixels of all the export's images together; images past it are left as their
    // text.
    std::uint64_t max_image_pixels = 256ull << 20;
};

// The parser switches of the export: every extension except smart punctuation.
inline constexpr std::uint32_t kParserOptions = 0xffde;

}  // namespace vantle_docx::ast_prepare
