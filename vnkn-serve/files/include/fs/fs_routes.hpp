#pragma once
// The file routes of a workspace: JSON routes around the file operations, and raw file bytes
// addressed by a query or by a URL path. The work-dir is used exactly as sent.

#include <cstdint>
#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> file_routes();

// Files up to this size are answered from memory; larger ones are sent from the file piece by piece.
inline constexpr std::uint64_t kRawInlineLimit = 256 * 1024;

}  // namespace vnkn_serve::httpd
