/*
 * Declares the filter bodies as free functions of one shape: a const value and the named arguments
 * go in, and a Result comes out. That shape fits the call FnFilter makes, so a body can be wrapped
 * by make_filter. Inputs are never modified in place; a body builds a new value or returns a copy,
 * and reports bad input through the Result.
 */
#pragma once
// The bodies of the built-in filters.

#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace vexa::builtins::filters {

using base::json::Value;

// Texts.
Result<Value> upper(const Value& value, const Args& args);
Result<Value> lower(const Value& value, const Args& args);
Result<Value> trim(const Value& value, const Args& args);
Result<Value> trim_start(const Value& value, const Args& args);
Result<Value> trim_end(const Value& value, const Args& args);
Result<Value> trim_start_matches(const Value& value, const Args& args);
Result<Value> trim_end_matches(const Value& value, const Args& args);
Result<Value> truncate(const Value& value, const Args& args);
Result<Value> wordcount(const Value& value, const Args& args);
Result<Value> replace(const Value& value, const Args& args);
Result<Value> capitalize(const Value& value, const Args& args);
Result<Value> title(const Value& value, const Args& args);
Result<Value> linebreaksbr(const Value& value, const Args& args);
Result<Value> striptags(const Value& value, const Args& args);
Result<Value> spaceless(const Value& value, const Args& args);
Result<Value> urlencode(const Value& value, const Args& args);
Result<Value> urlencode_strict(const Value& value, const Args& args);
Result<Value> escape(const Value& value, const Args& args);
Result<Value> escape_xml(const Value& value, const Args& args);
Result<Value> slugify(const Value& value, const Args& args);
Result<Value> addslashes(const Value& value, const Args& args);
Result<Value> split(const Value& value, const Args& args);
Result<Value> to_int(const Value& value, const Args& args);
Result<Value> to_float(const Value& value, const Args& args);

// Arrays and objects.
Result<Value> first(const Value& value, const Args& args);
// Empty arrays succeed in this group, but the result differs: first, last and nth give an empty
// text, group_by gives an empty object, and sort, unique, slice, filter and map return the array
// itself.
Result<Value> last(const Value& value, const Args& args);
Result<Value> nth(const Value& value, const Args& args);
Result<Value> join(const Value& value, const Args& args);
Result<Value> sort(const Value& value, const Args& args);
Result<Value> unique(const Value& value, const Args& args);
Result<Value> slice(const Value& value, const Args& args);
Result<Value> group_by(const Value& value, const Args& args);
Result<Value> filter(const Value& value, const Args& args);
Result<Value> map(const Value& value, const Args& args);
Result<Value> concat(const Value& value, const Args& args);
// Unlike the rest of this group it does not insist on an array, since it only follows a path into
// the value.
Result<Value> get(const Value& value, const Args& args);

// Numbers and formatting.
Result<Value> pluralize(const Value& value, const Args& args);
Result<Value> round(const Value& value, const Args& args);
Result<Value> filesizeformat(const Value& value, const Args& args);
// Accepts arrays, objects and texts, whereas reverse takes only arrays and texts.
Result<Value> length(const Value& value, const Args& args);
Result<Value> reverse(const Value& value, const Args& args);
Result<Value> json_encode(const Value& value, const Args& args);
Result<Value> as_str(const Value& value, const Args& args);

}  // namespace vexa::builtins::filters
