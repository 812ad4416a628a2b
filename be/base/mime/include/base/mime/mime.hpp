#pragma once
// Media types guessed from file extensions: the common extension registry of about 1,350
// extensions, with the site's own choices for web assets (html, css, js, fonts, images, media)
// laid over it. One media type per extension, without parameters.

#include <filesystem>
#include <optional>
#include <string_view>

namespace base::mime {

// The media type of an extension given without its dot ("png", "JS"), ASCII case ignored;
// nothing for an unknown one. The text lives as long as the program.
std::optional<std::string_view> from_extension(std::string_view extension);

// The media type of the extension of the path's last component: the text after its last ".",
// unless that "." is the name's first character ("a.tar.gz" gives gz; ".hidden", "LICENSE" and
// "a." give nothing). An extension that is not valid UTF-8 gives nothing.
std::optional<std::string_view> from_path(const std::filesystem::path& path);

}  // namespace base::mime
