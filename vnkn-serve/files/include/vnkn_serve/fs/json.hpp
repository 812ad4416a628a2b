#pragma once
// The tables of the file records, keys in their wire order; `form::write` writes them.

#include <type_traits>

#include "base/json/form.hpp"
#include "quillo_utils/fs_error.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::fs {

const base::json::form::Record<DirEntryOut>& form_record(std::type_identity<DirEntryOut>);
const base::json::form::Record<ListDirOut>& form_record(std::type_identity<ListDirOut>);
const base::json::form::Record<FileContentOut>& form_record(std::type_identity<FileContentOut>);
const base::json::form::Record<FileStatOut>& form_record(std::type_identity<FileStatOut>);
const base::json::form::Record<FileMetaOut>& form_record(std::type_identity<FileMetaOut>);

}  // namespace vnkn_serve::fs
