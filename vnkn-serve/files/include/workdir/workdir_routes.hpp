#pragma once
// The work-dir routes: find the workspace of an opened path, and initialise a folder as one.

#include <optional>
#include <string>
#include <vector>

#include "base/json/form.hpp"
#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

struct ResolveWorkDirForm {
    std::string path;
};

struct WorkdirInitForm {
    std::string work_dir;
    std::optional<std::string> theme;  // not given: "paper"
};

const base::json::form::Record<ResolveWorkDirForm>& form_record(std::type_identity<ResolveWorkDirForm>);
const base::json::form::Record<WorkdirInitForm>& form_record(std::type_identity<WorkdirInitForm>);

std::vector<Route> workdir_routes();

}  // namespace vnkn_serve::httpd
