#pragma once
// The keys of a note's front matter that the lint reads.

#include <optional>
#include <string>
#include <string_view>

#include "base/yaml/yaml.hpp"
#include "vantle_publish/lint.hpp"

namespace vantle_publish::lint {

struct ParsedMeta {
    MdMetaParsed meta;
    std::optional<FrontmatterBlock> block;
    std::optional<YamlParseIssue> yaml_issue;
};

// The block of an LF text and its keys. The YAML between the fences must be one mapping; a
// syntax error, a document of another kind, or no document at all (comments only) is a
// YamlParseIssue and leaves every key absent. An empty or blank block reads no keys and no issue.
ParsedMeta parse_meta(std::string_view text);

// A date-time text of one value: a string as written; an integer as seconds since 1970 in RFC 3339
// UTC ("1970-01-01T00:00:00+00:00"); anything else, or a date out of range, nothing.
std::optional<std::string> try_value_as_datetime_str(const base::yaml::Node& value);

}  // namespace vantle_publish::lint
