#pragma once
// Which files a search reads: text by their extension.

#include <filesystem>

namespace vnkn_serve::find {

// Text: an extension (ASCII case ignored) of notes, data, markup, styles or code ("md", "json",
// "html", "rs", ...), or one whose media type is text/* or a JSON, YAML, TOML, XML, JavaScript or
// TypeScript type. A name without an extension (Makefile, .env) is not text.
bool is_text_file(const std::filesystem::path& path);

}  // namespace vnkn_serve::find
