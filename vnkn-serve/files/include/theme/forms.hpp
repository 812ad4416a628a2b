#pragma once
// The request form of the installed-theme lookup.

#include <string>
#include <type_traits>

#include "base/json/form.hpp"

namespace vnkn_serve::httpd {

struct ThemeExistsForm {
    std::string work_dir;
    // Theme name to look for among the workspace's installed themes.
    std::string name;
};

const base::json::form::Record<ThemeExistsForm>& form_record(std::type_identity<ThemeExistsForm>);

}  // namespace vnkn_serve::httpd
