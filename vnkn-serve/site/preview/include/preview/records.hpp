#pragma once
// The answers of the live preview start and of the static export.

#include <string>
#include <type_traits>

#include "base/json/form.hpp"

namespace vnkn_serve::preview {

// The running preview site: its address and the socket address it is bound to.
struct PreviewStartOut {
    std::string url;
    std::string listen;
};

// A finished export and the folder it wrote.
struct PreviewExportOut {
    bool ok = true;
    std::string dist_dir;
};

const base::json::form::Record<PreviewStartOut>& form_record(std::type_identity<PreviewStartOut>);
const base::json::form::Record<PreviewExportOut>& form_record(std::type_identity<PreviewExportOut>);

}  // namespace vnkn_serve::preview
