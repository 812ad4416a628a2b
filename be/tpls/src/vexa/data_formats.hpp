#pragma once
// Content of a data source read into a JSON value, one reader per format.

#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"

namespace tpls::vexa {

// A TOML document as an object: tables become objects, dates and times their TOML text,
// non-finite floats null. Errors carry the reader's message with its line and column.
base::Result<base::json::Value> toml_to_json(std::string_view text);

}  // namespace tpls::vexa
