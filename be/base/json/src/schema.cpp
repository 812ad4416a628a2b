/*
 * Builds JSON schema trees and prints them as JSON text. The builders return a Schema by value,
 * and write walks it recursively in one of three shapes: a reference, a choice of alternatives, or
 * a list of keywords. Fields that a shape does not use are left out of the text.
 */
#include "base/json/schema.hpp"

#include <algorithm>
#include <utility>

namespace base::json::schema {

// Property order counts here, while write_properties sorts by name, so reordered properties
// compare unequal yet print alike.
bool operator==(const Schema& a, const Schema& b) {
    const auto same = [](const std::shared_ptr<const Schema>& x, const std::shared_ptr<const Schema>& y) {
        // Identity is only a shortcut: separately built children are compared by content, and a
        // null pointer matches only another null.
        return x == y || (x && y && *x == *y);
    };
    return same(a.items, b.items) && same(a.additional_properties, b.additional_properties) && a.types == b.types &&
           a.format == b.format && a.description == b.description && a.default_value == b.default_value &&
           a.enumeration == b.enumeration && a.required == b.required && a.properties == b.properties &&
           a.minimum == b.minimum && a.ref == b.ref && a.one_of == b.one_of;
}

Schema of_type(std::string_view name) {
    Schema s;
    // Stores a view, not a copy, so the characters behind name must outlive the schema and its
    // copies.
    s.types.push_back(name);
    return s;
}

Schema reference(std::string_view component) {
    Schema s;
    s.ref = component;
    return s;
}

Schema array_of(Schema items) {
    Schema s = of_type("array");
    s.items = std::make_shared<const Schema>(std::move(items));
    return s;
}

namespace {

// Only the fields that pick a shape count, so a schema with just a description is still empty.
bool is_empty_schema(const Schema& s) { return s.types.empty() && s.ref.empty() && s.one_of.empty(); }

}  // namespace

Schema nullable(Schema s) {
    if (admits_null(s)) return s;
    // A type list takes null in place: "string" becomes "string", "null". A bare reference has no
    // list to extend, so it becomes the second of two alternatives.
    if (!s.types.empty()) {
        s.types.push_back("null");
        return s;
    }
    Schema choice;
    choice.one_of.push_back(of_type("null"));
    choice.one_of.push_back(std::move(s));
    return choice;
}

// References are not followed, so a bare one gives false whatever its target admits. An empty
// schema accepts anything, and one such member in one_of is enough for true.
bool admits_null(const Schema& s) {
    if (is_empty_schema(s)) return true;
    if (std::ranges::find(s.types, std::string_view("null")) != s.types.end()) return true;
    return std::ranges::any_of(s.one_of, [](const Schema& m) { return admits_null(m); });
}

namespace {

void write_types(Writer& w, const std::vector<std::string_view>& types) {
    w.key("type");
    if (types.size() == 1) {
        w.string(types.front());
        return;
    }
    w.begin_array();
    for (auto t : types) w.string(t);
    w.end_array();
}

void write_strings(Writer& w, const std::vector<std::string>& items) {
    w.begin_array();
    for (const auto& s : items) w.string(s);
    w.end_array();
}

void write_properties(Writer& w, const std::vector<Property>& properties) {
    std::vector<const Property*> by_name;
    by_name.reserve(properties.size());
    for (const auto& p : properties) by_name.push_back(&p);
    std::ranges::sort(by_name, {}, [](const Property* p) -> const std::string& { return p->name; });
    w.key("properties").begin_object();
    for (const auto* p : by_name) {
        w.key(p->name);
        write(w, p->schema);
    }
    w.end_object();
}

}  // namespace

void write(Writer& w, const Schema& s) {
    w.begin_object();
    // A reference wins over all other fields; only the description is printed beside it.
    if (!s.ref.empty()) {
        w.key("$ref").string(std::string(ref_prefix) + s.ref);
        if (!s.description.empty()) w.key("description").string(s.description);
        w.end_object();
        return;
    }
    if (!s.one_of.empty()) {
        w.key("oneOf").begin_array();
        for (const auto& member : s.one_of) write(w, member);
        w.end_array();
        if (s.default_value) w.key("default").value(*s.default_value);
        w.end_object();
        return;
    }
    if (!s.types.empty()) write_types(w, s.types);
    if (s.items) {
        w.key("items");
        write(w, *s.items);
    }
    if (!s.format.empty()) w.key("format").string(s.format);
    if (!s.description.empty()) w.key("description").string(s.description);
    if (s.default_value) w.key("default").value(*s.default_value);
    if (!s.enumeration.empty()) {
        w.key("enum");
        write_strings(w, s.enumeration);
    }
    if (!s.required.empty()) {
        w.key("required");
        write_strings(w, s.required);
    }
    // A plain object prints "properties" even when it has none, as {}. The types "object", "null"
    // together do not qualify.
    const bool record = s.types == std::vector<std::string_view>{"object"} && !s.additional_properties;
    if (!s.properties.empty() || record) write_properties(w, s.properties);
    if (s.additional_properties) {
        w.key("additionalProperties");
        write(w, *s.additional_properties);
    }
    // Tests presence, not value, so a minimum of 0 is still printed.
    if (s.minimum) w.key("minimum").u64(*s.minimum);
    w.end_object();
}

std::string to_string(const Schema& s) {
    std::string out;
    Writer w(out);
    write(w, s);
    return out;
}

}  // namespace base::json::schema
