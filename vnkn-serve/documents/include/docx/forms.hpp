#pragma once
// The request form of the DOCX export route.

#include <optional>
#include <string>
#include <type_traits>

#include "base/json/form.hpp"

namespace vnkn_serve::docx {

namespace form = base::json::form;

struct DocxRenderForm {
    std::string work_dir;
    // The editor's buffer, unsaved changes included.
    std::string markdown;
    std::optional<std::string> source_path;
    std::optional<std::string> cache_root;
};

const form::Record<DocxRenderForm>& form_record(std::type_identity<DocxRenderForm>);

}  // namespace vnkn_serve::docx
