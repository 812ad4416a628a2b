#pragma once
// Streaming JSON text writer: appends to a caller's string in one pass, compact or
// pretty (two spaces per level). Strings escape only the quotation mark, the reverse
// solidus and control characters (\b \t \n \f \r, else \u00xx); "/" and non-ASCII
// bytes are written as they are. Floats use the shortest round-trip JSON layout.
//
//   std::string body;
//   json::Writer w(body);
//   w.begin_object();
//   w.key("ok").boolean(true);
//   w.key("data").value(v);
//   w.end_object();

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/value.hpp"

namespace base::json {

enum class Style { Compact, Pretty };

class Writer {
public:
    explicit Writer(std::string& out, Style style = Style::Compact) : out_(out), pretty_(style == Style::Pretty) {}

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    // An object member's key; the next call writes its value.
    Writer& key(std::string_view k);

    Writer& null();
    Writer& boolean(bool b);
    Writer& u64(std::uint64_t n);
    Writer& i64(std::int64_t n);
    // Non-finite values are written as null.
    Writer& f64(double d);
    Writer& string(std::string_view s);
    // Text that already is one JSON value, copied unchanged.
    Writer& raw_json(std::string_view json);
    // A free-form value; object members come in key order.
    Writer& value(const Value& v);

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void newline_indent();

    std::string& out_;
    bool pretty_;
    // One byte per open container: '{' or '[' while empty, 'o' or 'a' once it holds something.
    std::string stack_;
    bool after_key_ = false;
};

// Appends `s` as a quoted JSON string.
void append_quoted(std::string& out, std::string_view s);

std::string to_string(const Value& v);
std::string to_string_pretty(const Value& v);

}  // namespace base::json
