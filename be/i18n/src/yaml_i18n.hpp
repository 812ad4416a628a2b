#pragma once
// YAML packs: one file holding the texts of several languages.

#include <string_view>

#include "base/err/error.hpp"
#include "i18n/lang.hpp"

namespace i18n::yaml_i18n {

// Keys are the paths of mapping keys joined with "." (prefixed by "{namespace}." unless the
// namespace is empty). A string is the "_default" text of its key; a mapping with a "_default"
// key is a translation object whose other keys are languages (keys beginning with "_" skipped).
base::Result<lang::MessagesByLanguage> load_pack_yaml(std::string_view yaml, std::string_view namespace_);

}  // namespace i18n::yaml_i18n
