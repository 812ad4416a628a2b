#pragma once
// The file routes of a workspace: JSON routes around the file operations, and raw file bytes
// addressed by a query or by a URL path. The work-dir is used exactly as sent.

#include "vnkn_serve/httpd/route_table.hpp"

namespace vnkn_serve::httpd {

base::http::Response fs_list(const Call& call);
base::http::Response fs_read(const Call& call);
base::http::Response fs_write(const Call& call);
base::http::Response fs_create(const Call& call);
base::http::Response fs_rename(const Call& call);
base::http::Response fs_delete(const Call& call);
base::http::Response fs_stat(const Call& call);
base::http::Response fs_file_meta(const Call& call);
// GET /fs/raw?workDir=…&path=…
base::http::Response fs_raw(const Call& call);
// GET /ws/content/{root}/{*rel}
base::http::Response ws_content(const Call& call);

// Files up to this size are answered from memory; larger ones are sent from the file piece by piece.
inline constexpr std::uint64_t kRawInlineLimit = 256 * 1024;

}  // namespace vnkn_serve::httpd
