#pragma once
// The part of a content card's manifest file (YAML) that the site reads: its script and style
// lists. Other keys are ignored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_publish::assets_resolver {

struct DcardYamlPartial {
    std::optional<std::vector<std::string>> js;
    std::optional<std::vector<std::string>> css;
};

// Nothing for text that is no YAML mapping, a key given twice, or a list that is not a list of
// texts (a single text too); an empty file is no mapping.
std::optional<DcardYamlPartial> parse_dcard_yaml(std::string_view text);

}  // namespace vantle_publish::assets_resolver
