#pragma once
// The service-configuration routes: read the workspace's configuration, and replace it after a
// check (nothing is written when the check fails).

#include <string>
#include <vector>

#include "base/json/form.hpp"
#include "httpd/route.hpp"
#include "quillo_config/config.hpp"
#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::httpd {

struct QuilloGetForm {
    std::string work_dir;
};

struct QuilloPutForm {
    std::string work_dir;
    quillo::QuilloConfig config;
};

const base::json::form::Record<QuilloGetForm>& form_record(std::type_identity<QuilloGetForm>);
const base::json::form::Record<QuilloPutForm>& form_record(std::type_identity<QuilloPutForm>);

// The checks of a configuration before it is saved, in order: the two listen addresses (an IP
// address with a port), the publish folder, the note-sync folder. "quillo_invalid".
fs::FsResult<void> validate_quillo_config(const quillo::QuilloConfig& config);

std::vector<Route> quillo_routes();

}  // namespace vnkn_serve::httpd
