/*
 * Turns a JSON value tree into text, compact or indented. json_text starts write_value at depth 0,
 * which appends to one shared string and calls itself for the elements of arrays and objects.
 * Strings and object keys both go through append_json_string, so they are escaped alike.
 */
#include "httpd/json_out.hpp"

#include <fmt/format.h>

namespace vnkn_serve::httpd {

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    // The bytes must be unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be
    // negative, fall below 0x20 and be escaped as a control character. As it is, bytes from 0x80
    // up are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) out += fmt::format("\\u{:04x}", c);
                else out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

}  // namespace vnkn_serve::httpd

namespace vnkn_serve::httpd {

namespace {

void write_value(std::string& out, const base::json::Value& v, bool pretty, int depth) {
    using base::json::Kind;
    // Starts a line indented for depth d, and does nothing in compact output. For an object
    // holding the array [1] under "a", the key is indented by 2 spaces, the 1 by 4, the closing
    // ']' by 2 and the closing '}' by none.
    auto newline = [&](int d) {
        if (!pretty) return;
        out.push_back('\n');
        out.append(static_cast<std::size_t>(d) * 2, ' ');
    };
    switch (v.kind()) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
        case Kind::UInt: out += fmt::format("{}", v.as_u64()); break;
        case Kind::Int: out += fmt::format("{}", v.as_i64()); break;
        case Kind::Float: out += fmt::format("{}", v.as_f64()); break;
        case Kind::String: append_json_string(out, v.as_string()); break;
        case Kind::Array: {
            const auto& a = v.as_array();
            // Returns early so that an empty array stays "[]" when indented, instead of being
            // split over two lines; empty objects are treated the same way.
            if (a.empty()) {
                out += "[]";
                break;
            }
            out.push_back('[');
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out.push_back(',');
                newline(depth + 1);
                write_value(out, a[i], pretty, depth + 1);
            }
            newline(depth);
            out.push_back(']');
            break;
        }
        case Kind::Object: {
            const auto& o = v.as_object();
            if (o.empty()) {
                out += "{}";
                break;
            }
            out.push_back('{');
            bool first = true;
            for (const auto& [k, item] : o) {
                if (!first) out.push_back(',');
                first = false;
                newline(depth + 1);
                append_json_string(out, k);
                out += pretty ? ": " : ":";
                write_value(out, item, pretty, depth + 1);
            }
            newline(depth);
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

std::string json_text(const base::json::Value& value, bool pretty) {
    std::string out;
    write_value(out, value, pretty, 0);
    return out;
}

}  // namespace vnkn_serve::httpd
