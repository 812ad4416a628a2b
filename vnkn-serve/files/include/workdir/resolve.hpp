#pragma once
// Finding the workspace a path belongs to: the nearest folder at or above it that holds a
// `__vantle` directory.

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json/form.hpp"
#include "base/json/writer.hpp"

namespace vnkn_serve::workdir {

struct ResolveWorkDirOut {
    std::string work_dir;   // canonical, API form
    std::string open_path;  // canonical, API form
    std::string focus_rel;  // the opened path inside the work dir; "" for the work dir itself
};

struct ResolveWorkDirErr {
    std::string code;  // "path_invalid" or "workdir_not_found"
    std::string message;
    std::string open_path;
};

std::expected<ResolveWorkDirOut, ResolveWorkDirErr> resolve_work_dir(std::string_view path);

const base::json::form::Record<ResolveWorkDirOut>& form_record(std::type_identity<ResolveWorkDirOut>);
const base::json::form::Record<ResolveWorkDirErr>& form_record(std::type_identity<ResolveWorkDirErr>);

}  // namespace vnkn_serve::workdir
