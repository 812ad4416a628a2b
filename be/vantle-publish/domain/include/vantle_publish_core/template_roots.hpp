#pragma once
// The template folders of the loaded theme, kept by the engine and the post index.

#include <optional>
#include <string>

namespace vantle_publish_core::engine {

struct TemplateRoots {
    std::string theme_dir;
    std::string tpls_dir;  // the folder the theme's templates were loaded from
    std::optional<std::string> extend_templates_dir;
    friend bool operator==(const TemplateRoots&, const TemplateRoots&) = default;
};

}  // namespace vantle_publish_core::engine
