/*
 * Implements access to a JSON value held in the single variant v_. The find and at lookups never
 * insert and answer a wrong kind or a missing entry with a null pointer, whereas operator[]
 * creates what it does not find. Dumping is left to the writer's to_string functions.
 */
#include "base/json/value.hpp"

#include <cmath>

#include "base/json/writer.hpp"

namespace base::json {

// JSON has no spelling for NaN or infinity, so those leave v_ as it was initialized.
Value::Value(double d) {
    if (std::isfinite(d)) v_ = d;
}

std::int64_t Value::as_i64() const {
    if (kind() == Kind::Int) return std::get<std::int64_t>(v_);
    // Values above the signed range wrap: 18446744073709551615 comes back as -1.
    return static_cast<std::int64_t>(std::get<std::uint64_t>(v_));
}

double Value::as_f64() const {
    switch (kind()) {
        case Kind::UInt: return static_cast<double>(std::get<std::uint64_t>(v_));
        case Kind::Int: return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Float: return std::get<double>(v_);
        // Non-numbers also read as 0.0, so check the kind to tell them from a real zero.
        default: return 0.0;
    }
}

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    const auto& o = std::get<Object>(v_);
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

Value* Value::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

const Value* Value::at(std::size_t index) const {
    if (!is_array()) return nullptr;
    const auto& a = std::get<Array>(v_);
    return index < a.size() ? &a[index] : nullptr;
}

Value& Value::operator[](std::string_view key) {
    if (is_null()) v_ = Object{};
    // Throws std::bad_variant_access for a value that is neither null nor an object.
    auto& o = std::get<Object>(v_);
    auto it = o.find(key);
    if (it == o.end()) it = o.emplace(std::string(key), Value{}).first;
    return it->second;
}

std::string Value::dump() const { return to_string(*this); }

std::string Value::dump_pretty() const { return to_string_pretty(*this); }

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::Null: return "null";
        case Kind::Bool: return "boolean";
        case Kind::UInt:
        case Kind::Int:
        case Kind::Float: return "number";
        case Kind::String: return "string";
        case Kind::Array: return "array";
        case Kind::Object: return "object";
    }
    return "unknown";
}

}  // namespace base::json
