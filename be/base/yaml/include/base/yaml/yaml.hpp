#pragma once
// YAML reading: one document into a node tree typed by the YAML 1.2 core schema, or
// straight into a JSON value.
//
// Typing of plain scalars: null, Null, NULL, ~ and the empty scalar are null; true/True/TRUE
// and false/False/FALSE are booleans (yes, no, on, off stay strings); decimal, 0x and 0o
// integers; decimal floats and .inf/.nan; everything else, unquoted dates included, is a
// string. Quoted and block scalars are always strings. The core tags (!!str, !!int, ...)
// force a type; other tags are kept on the node and otherwise looked through.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"
#include "base/json/value.hpp"

namespace base::yaml {

// A position in the text: line and column from 1, columns in characters.
struct Mark {
    std::size_t line = 0;
    std::size_t column = 0;
};

struct Entry;

struct Node {
    enum class Kind { Null, Bool, Int, Float, String, Sequence, Mapping };

    Kind kind = Kind::Null;
    // The tag as written after resolution of handles ("tag:yaml.org,2002:str", "!foo"); empty
    // when the node carries none.
    std::string tag;
    // Scalars: the text after unescaping and folding, exactly as the document spells it.
    std::string text;
    // Scalars: the typed value (null, bool, u64/i64, finite double or string). A non-finite
    // float is kept as null here and as `kind == Float`, `text` telling which one.
    json::Value scalar;
    std::vector<Node> items;     // Sequence
    std::vector<Entry> entries;  // Mapping, in document order
    Mark mark;                   // where the node starts

    bool is_scalar() const { return kind != Kind::Sequence && kind != Kind::Mapping; }
};

struct Entry {
    Node key;
    Node value;
};

struct Options {
    // Deepest nesting of sequences and mappings (aliases included).
    std::size_t max_depth = 128;
    // Alias expansion budget: an alias copies its anchored subtree; the copies together may
    // hold at most this many nodes plus `alias_factor` times the nodes written in the text.
    std::size_t alias_base_budget = 10'000;
    std::size_t alias_factor = 100;
};

struct ParseError {
    std::string message;  // includes " at line L column C" when the position is known
    Mark mark;            // line 0 when unknown

    Error to_error() const { return Error(message); }
};

// Reads a text holding at most one document. An empty stream (no document, or only
// comments) gives a null node. Errors, each followed by " at line L column C": the parser's
// complaint, "duplicate field `{}`" (a scalar key given twice in one mapping, compared by its
// text), "more than one document", "unknown anchor `{}`", "recursive alias `{}`",
// "invalid value for tag !!int: \"{}\"" (and the other core tags), "recursion limit exceeded"
// and "alias expansion limit exceeded".
std::expected<Node, ParseError> parse_node(std::string_view text, const Options& options = {});

// The node as a JSON value: mappings become objects keyed by the scalar key's text (a key
// written `1` is "1"), sequences arrays, scalars their typed value (non-finite floats null).
// A key that is a sequence or mapping is an error.
Result<json::Value> to_json(const Node& node);

// The value of parse_node followed by to_json (read without the node tree unless the text
// holds aliases or collection keys).
Result<json::Value> parse_json(std::string_view text, const Options& options = {});

}  // namespace base::yaml
