/*
 * Reads records, lists, maps and scalars out of an already built Value, with the same callbacks as
 * the text readers. The cursor is c.value: at() points it to an inner value for the length of one
 * nested read and then restores it. There is no text position, so faults are left unplaced, and
 * only the trail of keys and indexes tells where they arose. Callers must have set c.value before
 * coming here.
 */
#include "form_value.hpp"

#include <algorithm>
#include <bitset>

#include "base/text/number.hpp"
#include "form_faults.hpp"

namespace base::json::form::built {
namespace {

using detail::data_fault;
using detail::index_segment;
using detail::key_segment;

// How the value is named in faults, as the text reader names what it finds.
std::string unexpected_value(const Value& v) {
    switch (v.kind()) {
        case json::Kind::Null: return "null";
        case json::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case json::Kind::UInt: return unexpected_number(Number{Number::Kind::UInt, v.as_u64(), 0, 0});
        case json::Kind::Int: return unexpected_number(Number{Number::Kind::Int, 0, v.as_i64(), 0});
        case json::Kind::Float: return unexpected_number(Number{Number::Kind::Float, 0, 0, v.as_f64()});
        case json::Kind::String: return unexpected_string(v.as_string());
        case json::Kind::Array: return "sequence";
        case json::Kind::Object: return "map";
    }
    return "map";
}

// Words a type fault like Reader::invalid_type: the number 5 where a string is due gives "invalid
// type: integer `5`, expected a string".
Fault invalid_type(const Value& v, std::string_view expected) {
    return data_fault("invalid type: " + unexpected_value(v) + ", expected " + std::string(expected));
}

// Reads `inner` with the cursor on it, then puts the cursor back.
template <class F>
auto at(Context& c, const Value& inner, F&& read) {
    const Value* outer = c.value;
    c.value = &inner;
    // A failed read comes back as a result, so the line after it runs on failure too and the
    // cursor does not stay on the inner value.
    auto r = read();
    c.value = outer;
    return r;
}

// Matches items to fields by position. Missing items are allowed only where the field is
// Defaulted; otherwise the fault gives the number of items found.
Read<void> read_array_form(Context& c, void* record, const RecordDesc& desc, const Array& items) {
    const auto& fields = desc.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i < items.size()) {
            if (auto v = at(c, items[i], [&] { return fields[i].read(c, record); }); !v) {
                c.trail.push_back(index_segment(i));
                return v;
            }
            continue;
        }
        if (fields[i].rule == Rule::Defaulted) continue;
        return std::unexpected(detail::invalid_length(i, desc.count_expectation()));
    }
    // Comes after the fields were read, so a bad item is reported before a wrong count. Four items
    // for three fields give "invalid length 4, expected fewer elements in array".
    if (items.size() > fields.size()) {
        return std::unexpected(detail::invalid_length(items.size(), "fewer elements in array"));
    }
    return {};
}

// Walks the members rather than the fields, so with several bad members the first in the object's
// own order is reported. Members without a field are ignored.
Read<void> read_object_form(Context& c, void* record, const RecordDesc& desc, const Object& members) {
    const auto& fields = desc.fields();
    std::bitset<RecordDesc::max_fields> seen;
    for (const auto& [key, value] : members) {
        auto field = std::find_if(fields.begin(), fields.end(), [&](const FieldDesc& f) { return f.named(key); });
        if (field == fields.end()) continue;
        auto index = static_cast<std::size_t>(field - fields.begin());
        // An Object holds a key once, so this happens only when two different keys name the same
        // field.
        if (seen[index]) return std::unexpected(data_fault("duplicate field `" + std::string(field->key) + "`"));
        seen[index] = true;
        if (auto v = at(c, value, [&] { return field->read(c, record); }); !v) {
            // Uses the key as it stands in the object, which may differ from field->key.
            c.trail.push_back(key_segment(key));
            return v;
        }
    }
    // A field that is not Required may be absent, and nothing is written to the record for it
    // here.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!seen[i] && fields[i].rule == Rule::Required) {
            return std::unexpected(data_fault("missing field `" + std::string(fields[i].key) + "`"));
        }
    }
    return {};
}

// Finds the exact name and returns its place in desc.names(); the fault for an unknown name lists
// the accepted ones.
Read<std::size_t> variant_index(const VariantsDesc& desc, const std::string& name) {
    const auto& names = desc.names();
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) {
        return std::unexpected(data_fault("unknown variant `" + name + "`, expected " + desc.expectation()));
    }
    return static_cast<std::size_t>(it - names.begin());
}

}  // namespace

// Nothing has to be consumed: the cursor stays on the value, and on false the caller reads the
// same value again.
Read<bool> take_null(Context& c) { return c.value->is_null(); }

Read<void> read_string(Context& c, std::string& out) {
    if (!c.value->is_string()) return std::unexpected(invalid_type(*c.value, "a string"));
    out = c.value->as_string();
    return {};
}

Read<void> read_bool(Context& c, bool& out) {
    if (!c.value->is_bool()) return std::unexpected(invalid_type(*c.value, "a boolean"));
    out = c.value->as_bool();
    return {};
}

// Passes the stored kind on without conversion, so 5.0 remains a Float even though it is whole.
Read<Number> read_number(Context& c, std::string_view expected) {
    const Value& v = *c.value;
    switch (v.kind()) {
        case json::Kind::UInt: return Number{Number::Kind::UInt, v.as_u64(), 0, 0};
        case json::Kind::Int: return Number{Number::Kind::Int, 0, v.as_i64(), 0};
        case json::Kind::Float: return Number{Number::Kind::Float, 0, 0, v.as_f64()};
        default: return std::unexpected(invalid_type(v, expected));
    }
}

// Visits the items in order and stops at the first failure; elements the callback has stored by
// then stay in the list.
Read<void> read_list(Context& c, void* list, Read<void> (*element)(Context&, void*, std::size_t)) {
    if (!c.value->is_array()) return std::unexpected(invalid_type(*c.value, "a sequence"));
    const Array& items = c.value->as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (auto v = at(c, items[i], [&] { return element(c, list, i); }); !v) {
            c.trail.push_back(index_segment(i));
            return v;
        }
    }
    return {};
}

// Entries come in the object's order, not in the order of the original text.
Read<void> read_map(Context& c, void* map, Read<void> (*entry)(Context&, void*, std::string)) {
    if (!c.value->is_object()) return std::unexpected(invalid_type(*c.value, "a map"));
    for (const auto& [key, value] : c.value->as_object()) {
        if (auto v = at(c, value, [&] { return entry(c, map, key); }); !v) {
            c.trail.push_back(key_segment(key));
            return v;
        }
    }
    return {};
}

// As with text, a record may be given as an object or as an array of its fields; the shape of the
// value decides.
Read<void> read_record(Context& c, void* record, const RecordDesc& desc) {
    const Value& v = *c.value;
    if (v.is_object()) return read_object_form(c, record, desc, v.as_object());
    if (v.is_array()) return read_array_form(c, record, desc, v.as_array());
    return std::unexpected(invalid_type(v, desc.expectation()));
}

// Accepts "name" or {"name": null}, like the text reader, and yields the index of the name.
Read<std::size_t> read_variant(Context& c, const VariantsDesc& desc) {
    const Value& v = *c.value;
    if (v.is_string()) return variant_index(desc, v.as_string());
    if (!v.is_object()) return std::unexpected(invalid_type(v, "string or map"));
    const Object& members = v.as_object();
    // Makes members.begin() below valid, as an empty object is refused here too.
    if (members.size() != 1) return std::unexpected(data_fault("invalid value: map, expected map with a single key"));
    const auto& [name, content] = *members.begin();
    auto index = variant_index(desc, name);
    // An unknown name is reported before the content is looked at.
    if (!index) return index;
    if (!content.is_null()) return std::unexpected(invalid_type(content, "unit"));
    return index;
}

}  // namespace base::json::form::built
