#pragma once
// Typing of YAML scalars by the YAML 1.2 core schema.

#include <optional>
#include <string_view>

#include "base/json/value.hpp"
#include "base/yaml/yaml.hpp"

namespace base::yaml::detail {

struct Typed {
    Node::Kind kind;
    json::Value value;  // null for null and for non-finite floats
};

// A plain (unquoted, untagged) scalar.
Typed type_plain(std::string_view text);

// A scalar under one of the core tags (the tag's suffix after "tag:yaml.org,2002:"); nothing
// when the text does not fit the tag. Suffixes outside the core schema type as plain.
std::optional<Typed> type_tagged(std::string_view core_suffix, std::string_view text);

}  // namespace base::yaml::detail
