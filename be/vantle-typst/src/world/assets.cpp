/*
 * Supplies the pictures built into the program: the check-box icons by path, and the missing-image
 * picture in a format that suits the path asked for. Both functions decide from the path text
 * alone and return views of constant data.
 */
#include "assets.hpp"

#include "vantle_typst/world.hpp"

#include <cctype>
#include <string>

namespace vantle_typst::world {

namespace {

constexpr std::string_view CHECKED_NAME = "ic--outline-check-box.svg";
constexpr std::string_view BLANK_NAME = "ic--outline-check-box-outline-blank.svg";

}  // namespace

// Looks at the last path segment only, so a dot in a directory name does not count. "pics/A.JPG"
// gives the JPEG, while "remote:/42" has no extension and gives the SVG.
std::string_view detail::missing_image_for(std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return MISSING_IMAGE_SVG;
    std::string ext(name.substr(dot + 1));
    // The cast matters because std::tolower is undefined for negative char values.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png") return MISSING_IMAGE_PNG;
    if (ext == "jpg" || ext == "jpeg") return MISSING_IMAGE_JPEG;
    if (ext == "gif") return MISSING_IMAGE_GIF;
    if (ext == "webp") return MISSING_IMAGE_WEBP;
    return MISSING_IMAGE_SVG;
}

// Returns no value for a path that is not built in, which lets the caller go on to other sources.
std::optional<std::string_view> resolve_embedded_asset(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    std::string replaced(path);
    if (const auto at = replaced.find("vantle://assets/"); at != std::string::npos)
        replaced.replace(at, 16, "vantle:/assets/");
    const std::string_view p = replaced;
    if (p == images::MISSING_IMAGE_URL) return detail::MISSING_IMAGE_SVG;
    if (p == CHECK_BOX_URL) return detail::CHECK_BOX_SVG;
    if (p == CHECK_BOX_BLANK_URL) return detail::CHECK_BOX_BLANK_SVG;
    // The icons also match by file name, whatever directory comes before it.
    if (p.ends_with(CHECKED_NAME) && p.find("outline-blank") == std::string_view::npos) return detail::CHECK_BOX_SVG;
    if (p.ends_with(BLANK_NAME)) return detail::CHECK_BOX_BLANK_SVG;
    return std::nullopt;
}

}  // namespace vantle_typst::world
