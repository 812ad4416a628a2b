#pragma once
// The JSON value shared by every subsystem: null, bool, unsigned and negative integers,
// finite doubles, strings, arrays and byte-ordered objects.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace base::json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

enum class Kind { Null, Bool, UInt, Int, Float, String, Array, Object };

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int n) { set_signed(n); }
    Value(long n) { set_signed(n); }
    Value(long long n) { set_signed(n); }
    Value(unsigned n) : v_(std::uint64_t{n}) {}
    Value(unsigned long n) : v_(std::uint64_t{n}) {}
    Value(unsigned long long n) : v_(std::uint64_t{n}) {}
    // Non-finite numbers become null.
    Value(double d);
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    static Value array(std::initializer_list<Value> items = {}) { return Value(Array(items)); }
    static Value object(std::initializer_list<std::pair<const std::string, Value>> items = {}) {
        return Value(Object(items));
    }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_number() const {
        auto k = kind();
        return k == Kind::UInt || k == Kind::Int || k == Kind::Float;
    }
    bool is_integer() const {
        auto k = kind();
        return k == Kind::UInt || k == Kind::Int;
    }
    bool is_u64() const { return kind() == Kind::UInt; }
    bool is_i64() const {
        return kind() == Kind::Int || (kind() == Kind::UInt && std::get<std::uint64_t>(v_) <= INT64_MAX);
    }
    bool is_float() const { return kind() == Kind::Float; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Unchecked accessors: the caller has tested the kind.
    bool as_bool() const { return std::get<bool>(v_); }
    std::uint64_t as_u64() const { return std::get<std::uint64_t>(v_); }
    // Valid when is_i64().
    std::int64_t as_i64() const;
    // Any number as a double.
    double as_f64() const;
    const std::string& as_string() const { return std::get<std::string>(v_); }
    std::string& as_string() { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // Checked look-ups: nullptr when this is no object / the key is absent / out of range.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    const Value* at(std::size_t index) const;

    // Object member access, turning null into an empty object first.
    Value& operator[](std::string_view key);

    // Strict equality: numbers compare by form (1 != 1.0), objects by keys and values.
    friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

    // Compact JSON text (see writer.hpp for the options).
    std::string dump() const;
    std::string dump_pretty() const;

private:
    template <class T>
    void set_signed(T n) {
        if (n < 0)
            v_ = std::int64_t{n};
        else
            v_ = static_cast<std::uint64_t>(n);
    }

    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_;
};

const char* kind_name(Kind k);

}  // namespace base::json
