#pragma once
// The publishing engine's shared records.

#include <optional>
#include <string>

namespace vantle_publish_core::engine {

// The template folders of the loaded theme.
struct TemplateRoots {
    std::string theme_dir;
    std::string templates_dir;
    std::optional<std::string> extension_templates_dir;
    friend bool operator==(const TemplateRoots&, const TemplateRoots&) = default;
};

}  // namespace vantle_publish_core::engine
