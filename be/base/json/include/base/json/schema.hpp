#pragma once
// JSON Schema objects of an API description as a plain struct tree, written with the JSON
// writer in a fixed key order (never through `Value`, whose objects sort their keys):
//
//   reference       "$ref", "description"
//   one of          "oneOf", "default"
//   anything else   "type", "items", "format", "description", "default", "enum",
//                   "required", "properties" (by name, byte order), "additionalProperties",
//                   "minimum"
//
// A schema without any member is the empty schema {}, which admits every value.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "base/json/writer.hpp"

namespace base::json::schema {

struct Property;

struct Schema {
    // One name ("string") or a list ("string", "null").
    std::vector<std::string_view> types;
    // The element schema of an array; shared, schemas are values that do not change.
    std::shared_ptr<const Schema> items;
    std::string_view format;
    std::string description;
    std::optional<Value> default_value;
    std::vector<std::string> enumeration;
    std::vector<std::string> required;
    // In declaration order; written by name.
    std::vector<Property> properties;
    // The schema of every member of a map; a record schema has none.
    std::shared_ptr<const Schema> additional_properties;
    std::optional<std::uint64_t> minimum;
    // The component name of a reference; empty for other schemas.
    std::string ref;
    std::vector<Schema> one_of;

    friend bool operator==(const Schema&, const Schema&);
};

struct Property {
    std::string name;
    Schema schema;
    friend bool operator==(const Property&, const Property&) = default;
};

inline constexpr std::string_view ref_prefix = "#/components/schemas/";

// {"type": name}
Schema of_type(std::string_view name);
// {"$ref": "#/components/schemas/<name>"}
Schema reference(std::string_view component);
// {"type": "array", "items": items}
Schema array_of(Schema items);
// The same schema admitting null as well: "null" joins a type list, a reference (or a
// schema with no type) becomes "oneOf" [{"type": "null"}, schema]. The empty schema
// already admits null and stays as it is.
Schema nullable(Schema s);
// Whether null is a value the schema admits.
bool admits_null(const Schema& s);

// A named schema: a component of the description.
struct Entry {
    std::string name;
    Schema schema;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Components in the order they were met; a name may repeat.
using List = std::vector<Entry>;

void write(Writer& w, const Schema& s);
// Compact text of one schema.
std::string to_string(const Schema& s);

}  // namespace base::json::schema
