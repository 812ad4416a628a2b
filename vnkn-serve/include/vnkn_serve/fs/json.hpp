#pragma once
// JSON writers of the file records, keys in their wire order.

#include <type_traits>

#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "quillo_utils/fs_error.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::fs {

void write_json(base::json::Writer& w, const FsError& e);  // {"code","message"}

const base::json::form::Record<FsError>& form_record(std::type_identity<FsError>);

void write_json(base::json::Writer& w, const DirEntryOut& e);
void write_json(base::json::Writer& w, const ListDirOut& l);
void write_json(base::json::Writer& w, const FileContentOut& f);
void write_json(base::json::Writer& w, const FileStatOut& s);
void write_json(base::json::Writer& w, const FileMetaOut& m);

}  // namespace vnkn_serve::fs
