#pragma once
// The request form of the editor preview render.

#include <optional>
#include <string>
#include <type_traits>

#include "base/json/form.hpp"

namespace vnkn_serve::httpd {

namespace form = base::json::form;

struct RenderMarkdownForm {
    std::string work_dir;
    std::string path;
    // The unsaved text of the editor; none: the file is read.
    std::optional<std::string> content;
    // true keeps private blocks in the output, marked; false prunes them as the site does.
    bool reveal_private_zones = false;
};

const form::Record<RenderMarkdownForm>& form_record(std::type_identity<RenderMarkdownForm>);

}  // namespace vnkn_serve::httpd
