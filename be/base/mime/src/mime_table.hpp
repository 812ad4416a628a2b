#pragma once
// The generated extension-to-media-type table (src/mime_table.cpp, made by
// tools/gen_mime_table.py).

#include <span>
#include <string_view>
#include <utility>

namespace base::mime::detail {

// Lower-case extensions in ascending byte order, each with its media type.
extern const std::span<const std::pair<std::string_view, std::string_view>> kTable;

}  // namespace base::mime::detail
