#pragma once
// One-pass pull reader of JSON text. The caller drives it value by value (containers,
// keys, strings, numbers, skipping), so typed records can be read straight from the text;
// `parse` builds a `Value` with it. Faults carry the reader's messages ("EOF while
// parsing a value", "trailing characters", ...) and the byte offset where they were
// noticed; `describe` turns that into " at line L column C".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"

namespace base::json {

// Syntax: the text is no well-formed JSON or ends early. Data: well-formed JSON that
// does not fit what the caller expects.
enum class FaultClass { Syntax, Data };

struct Fault {
    static constexpr std::size_t unplaced = static_cast<std::size_t>(-1);

    FaultClass cls = FaultClass::Syntax;
    std::string message;
    // Bytes of the text read when the fault was noticed.
    std::size_t offset = unplaced;
};

template <class T>
using Read = std::expected<T, Fault>;

struct Position {
    std::size_t line;    // from 1
    std::size_t column;  // bytes of that line read, 0 at its start
};

Position position_at(std::string_view text, std::size_t offset);

// "message at line L column C".
std::string describe(std::string_view text, const Fault& fault);

struct Number {
    enum class Kind { UInt, Int, Float };
    Kind kind = Kind::UInt;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

class Reader {
public:
    // Containers may nest depth - 1 levels; one more gives "recursion limit exceeded".
    static constexpr int default_depth = 128;

    explicit Reader(std::string_view text, int depth = default_depth) : text_(text), depth_(depth) {}

    std::string_view text() const { return text_; }
    std::size_t offset() const { return pos_; }

    // Skips white space; the next byte, or -1 at the end of the text.
    int peek() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
            ++pos_;
        }
        return -1;
    }
    void eat() { ++pos_; }

    // A fault noticed on the byte under examination (counted as read) ...
    Fault peek_error(std::string_view message) const;
    // ... or after the bytes read so far.
    Fault error(std::string_view message) const;
    // Gives a data fault that has no place yet the current one.
    void place(Fault& fault) const {
        if (fault.offset == Fault::unplaced) fault.offset = pos_;
    }

    // The rest of a literal whose first letter has been eaten ("ull" of null).
    Read<void> ident(std::string_view rest);
    // A number at '-' or a digit: u64 for n >= 0, i64 for n < 0, f64 with a fraction or
    // an exponent (and for -0 and integers out of range).
    Read<Number> number();
    // A string whose opening quote has been eaten. The view lasts until the next call.
    Read<std::string_view> string();

    // Containers: `enter` spends one level and eats the bracket at the cursor.
    Read<void> enter();
    void leave() { ++depth_; }
    // Before each element: true when one follows. `first` is kept by the caller.
    Read<bool> next_element(bool& first);
    // After the elements a record wanted: the closing bracket.
    Read<void> end_array();
    // Before each member: true and its key when one follows.
    Read<bool> next_key(bool& first, std::string_view& key);
    Read<void> colon();
    Read<void> end_object();
    // After the top value: only white space may follow.
    Read<void> end();

    // Skips one value of any depth without building it.
    Read<void> skip_value();

    // The data fault "invalid type: <the value at the cursor>, expected <expected>",
    // reading the value's scalar to name it; a syntax fault on malformed input.
    Fault invalid_type(std::string_view expected);

private:
    struct Scan {
        bool is_float = false;
        bool positive = true;
        std::uint64_t significand = 0;
        std::size_t start = 0;
    };

    int next_raw() { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1; }
    int peek_raw() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    Read<Scan> scan_number();
    Read<void> scan_string(bool keep);
    Read<void> escape(bool keep);
    Read<std::uint16_t> hex_escape();

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_;
    std::string scratch_;
};

// Reads one value; containers spend the reader's depth.
Read<Value> read_value(Reader& reader);

// The whole text as one value followed only by white space. Errors read
// "message at line L column C".
Result<Value> parse(std::string_view text);

// How a value found in the text is named in faults: "string \"x\"", "integer `5`", ...
std::string unexpected_string(std::string_view s);
std::string unexpected_number(const Number& n);

}  // namespace base::json
