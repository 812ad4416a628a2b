#pragma once
// One YAML document read straight into a JSON value, without the node tree.

#include <expected>
#include <optional>
#include <string_view>

#include "base/json/value.hpp"
#include "base/yaml/yaml.hpp"

namespace base::yaml::detail {

// The value to_json(parse_node(text)) gives, or its error; nothing when the text holds an
// alias or a key that is a collection, which only the node tree serves.
std::optional<std::expected<json::Value, ParseError>> read_json(std::string_view text, const Options& options);

}  // namespace base::yaml::detail
