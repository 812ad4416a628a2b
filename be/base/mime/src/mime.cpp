/*
 * Looks up a media type by file extension in a sorted table. A path is first reduced to the
 * extension of its last component, and the result goes through the same case-insensitive lookup.
 */
#include "base/mime/mime.hpp"

#include <algorithm>
#include <string>

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "mime_table.hpp"

namespace base::mime {

std::optional<std::string_view> from_extension(std::string_view extension) {
    const std::string key = base::text::ascii_lowercase(extension);
    const auto& table = detail::kTable;
    // The binary search relies on the table's ascending byte order and lower-case keys; an entry
    // out of order could be missed.
    const auto it = std::ranges::lower_bound(table, std::string_view(key), {},
                                             &std::pair<std::string_view, std::string_view>::first);
    if (it == table.end() || it->first != key) return std::nullopt;
    // Points into the table, not into the local `key`, so it outlives the call.
    return it->second;
}

std::optional<std::string_view> from_path(const std::filesystem::path& path) {
    const std::string& native = path.native();
    const auto slash = native.rfind('/');
    // Cutting at the last "/" first keeps a dot in a folder name from counting: "notes.d/readme"
    // has no extension.
    const std::string_view name = std::string_view(native).substr(slash == std::string::npos ? 0 : slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view extension = name.substr(dot + 1);
    if (!base::text::is_valid_utf8(extension)) return std::nullopt;
    return from_extension(extension);
}

}  // namespace base::mime
