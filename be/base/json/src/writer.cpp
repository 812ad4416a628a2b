/*
 * Appends JSON text to out_ as the calls arrive, without building a tree first. stack_ keeps one
 * character per open container: its opening bracket while empty, then 'a' or 'o' once it has an
 * item, which tells the next item to write a comma. Inside an object each value must follow a key
 * call, and each begin needs its matching end. The value method drives these same calls
 * recursively.
 */
#include "base/json/writer.hpp"

#include <cmath>

#include "base/text/number.hpp"
#include "string_scan.hpp"

namespace base::json {
namespace {

// The escape letter of each byte, 0 for bytes written as they are.
constexpr auto escape_table = [] {
    struct Table {
        char letter[256] = {};
    } t;
    // Must run before the short forms below, which overwrite some of these entries.
    for (int c = 0; c < 0x20; ++c) t.letter[c] = 'u';
    t.letter['\b'] = 'b';
    t.letter['\t'] = 't';
    t.letter['\n'] = 'n';
    t.letter['\f'] = 'f';
    t.letter['\r'] = 'r';
    t.letter['"'] = '"';
    t.letter['\\'] = '\\';
    return t;
}();

void append_escape(std::string& out, unsigned char c) {
    char letter = escape_table.letter[c];
    if (letter != 'u') {
        char esc[2] = {'\\', letter};
        out.append(esc, 2);
        return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
    out.append(esc, 6);
}

}  // namespace

// Bytes from 0x80 up are copied unchanged, with no UTF-8 check. The word test and escape_table
// must agree on which bytes are special, or the fast path would skip one that needs an escape.
void append_quoted(std::string& out, std::string_view s) {
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    // Start of the bytes scanned but not yet copied; they go out in one append at the next escape
    // or at the end.
    const char* run = p;
    while (p < end) {
        if (end - p >= 8) {
            if (!detail::word_has_special(detail::load_word(p))) {
                p += 8;
                continue;
            }
        }
        // Covers just the word that held a special byte, or the short tail, so the fast path can
        // resume afterwards.
        const char* stop = end - p >= 8 ? p + 8 : end;
        for (; p < stop; ++p) {
            auto c = static_cast<unsigned char>(*p);
            if (escape_table.letter[c] == 0) continue;
            out.append(run, p);
            append_escape(out, c);
            run = p + 1;
        }
    }
    out.append(run, end);
    out.push_back('"');
}

void Writer::newline_indent() {
    out_.push_back('\n');
    out_.append(stack_.size() * 2, ' ');
}

void Writer::before_value() {
    // The key has already written the comma and indentation, so its value adds neither.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    char& top = stack_.back();
    // For [1,2] the top is '[' at 1, so no comma, and 'a' at 2, so one is written.
    if (top == 'a') out_.push_back(',');
    top = 'a';
    if (pretty_) newline_indent();
}

void Writer::open(char bracket) {
    // Must precede the push, since the separator belongs to the enclosing container.
    before_value();
    out_.push_back(bracket);
    stack_.push_back(bracket);
}

void Writer::close(char bracket) {
    bool had_items = stack_.back() == 'a' || stack_.back() == 'o';
    // Popping before the indent lines the closing bracket up with its opener's level. An empty
    // container skips the newline and prints as {} or [].
    stack_.pop_back();
    if (pretty_ && had_items) newline_indent();
    out_.push_back(bracket);
}

Writer& Writer::begin_object() {
    open('{');
    return *this;
}

Writer& Writer::end_object() {
    close('}');
    return *this;
}

Writer& Writer::begin_array() {
    open('[');
    return *this;
}

Writer& Writer::end_array() {
    close(']');
    return *this;
}

Writer& Writer::key(std::string_view k) {
    // Needs an open object; an empty stack is not checked for.
    char& top = stack_.back();
    if (top == 'o') out_.push_back(',');
    top = 'o';
    if (pretty_) newline_indent();
    append_quoted(out_, k);
    if (pretty_)
        out_.append(": ", 2);
    else
        out_.push_back(':');
    after_key_ = true;
    return *this;
}

Writer& Writer::null() {
    before_value();
    out_.append("null", 4);
    return *this;
}

Writer& Writer::boolean(bool b) {
    before_value();
    if (b)
        out_.append("true", 4);
    else
        out_.append("false", 5);
    return *this;
}

Writer& Writer::u64(std::uint64_t n) {
    before_value();
    text::append_u64(out_, n);
    return *this;
}

Writer& Writer::i64(std::int64_t n) {
    before_value();
    text::append_i64(out_, n);
    return *this;
}

Writer& Writer::f64(double d) {
    // Comes before before_value because null makes that call itself; doing both would add a second
    // separator.
    if (!std::isfinite(d)) return null();
    before_value();
    text::append_float_json(out_, d);
    return *this;
}

Writer& Writer::string(std::string_view s) {
    before_value();
    append_quoted(out_, s);
    return *this;
}

Writer& Writer::raw_json(std::string_view json) {
    before_value();
    // The text is not checked, so it must be one complete JSON value, and it keeps its own layout
    // in pretty mode.
    out_.append(json);
    return *this;
}

Writer& Writer::value(const Value& v) {
    switch (v.kind()) {
        case Kind::Null: return null();
        case Kind::Bool: return boolean(v.as_bool());
        case Kind::UInt: return u64(v.as_u64());
        case Kind::Int: return i64(v.as_i64());
        case Kind::Float: return f64(v.as_f64());
        case Kind::String: return string(v.as_string());
        case Kind::Array:
            begin_array();
            // Recursion goes as deep as the value is nested.
            for (const Value& item : v.as_array()) value(item);
            return end_array();
        case Kind::Object:
            begin_object();
            for (const auto& [k, item] : v.as_object()) key(k).value(item);
            return end_object();
    }
    return *this;
}

std::string to_string(const Value& v) {
    std::string out;
    Writer(out).value(v);
    return out;
}

std::string to_string_pretty(const Value& v) {
    std::string out;
    Writer(out, Style::Pretty).value(v);
    return out;
}

}  // namespace base::json
