#pragma once
// The request forms of the live preview and static export routes.

#include <optional>
#include <string>
#include <type_traits>

#include "base/json/form.hpp"

namespace vnkn_serve::preview {

namespace form = base::json::form;

struct PreviewStartForm {
    std::string work_dir;
    // host:port of the preview server; none lets the preview control choose.
    std::optional<std::string> listen;
};

struct PreviewStopForm {
    std::string work_dir;
};

struct PreviewExportForm {
    std::string work_dir;
};

struct PreviewExportCancelForm {
    std::string work_dir;
};

const form::Record<PreviewStartForm>& form_record(std::type_identity<PreviewStartForm>);
const form::Record<PreviewStopForm>& form_record(std::type_identity<PreviewStopForm>);
const form::Record<PreviewExportForm>& form_record(std::type_identity<PreviewExportForm>);
const form::Record<PreviewExportCancelForm>& form_record(std::type_identity<PreviewExportCancelForm>);

}  // namespace vnkn_serve::preview
