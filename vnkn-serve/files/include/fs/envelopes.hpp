#pragma once
// The success envelopes of the file routes, each declared once by its name and the record
// its `data` holds.

#include "envelopes/named_envelopes.hpp"
#include "vnkn_serve/fs/json.hpp"

namespace vnkn_serve::httpd {

using OkList = Ok<"OkList", fs::ListDirOut>;
using OkFile = Ok<"OkFile", fs::FileContentOut>;
using OkStat = Ok<"OkStat", fs::FileStatOut>;
using OkEntry = Ok<"OkEntry", fs::DirEntryOut>;
using OkFileMeta = Ok<"OkFileMeta", fs::FileMetaOut>;

}  // namespace vnkn_serve::httpd
