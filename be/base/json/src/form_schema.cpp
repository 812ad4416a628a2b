/*
 * Describes records and variants as schemas and writes records as JSON, both from the same field
 * list. A record's schema is put together from its fields' schemas, while nested gathers the
 * components those fields refer to.
 */
#include <string>
#include <utility>

#include "base/json/form.hpp"

namespace base::json::form {

namespace {

// The member of a "oneOf" that a description belongs on: its reference.
schema::Schema& described_part(schema::Schema& s) {
    for (auto& member : s.one_of) {
        if (!member.ref.empty()) return member;
    }
    return s;
}

}  // namespace

schema::Schema FieldDesc::schema() const {
    schema::Schema s = type_schema();
    if (format) s.format = *format;
    // Has three states: unset keeps the type's own minimum, true sets it to 0, false removes it.
    if (minimum_zero) {
        if (*minimum_zero) {
            s.minimum = 0;
        } else {
            s.minimum.reset();
        }
    }
    if (!description.empty()) described_part(s).description = std::string(description);
    if (default_value) {
        // A reference is wrapped in a oneOf so that the default sits beside it, not on it. The
        // description was set earlier and stays on the reference.
        if (!s.ref.empty()) {
            schema::Schema choice;
            choice.one_of.push_back(std::move(s));
            s = std::move(choice);
        }
        s.default_value = default_value();
    }
    return s;
}

schema::Schema RecordDesc::schema() const {
    schema::Schema s = schema::of_type("object");
    s.description = std::string(description_);
    s.properties.reserve(fields_.size());
    for (const auto& f : fields_) {
        if (f.rule == Rule::Required) s.required.emplace_back(f.key);
        s.properties.push_back({std::string(f.key), f.schema()});
    }
    return s;
}

// Lists the components used directly first, then what each of them uses. Repeats are not removed
// here.
void RecordDesc::nested(schema::List& out) const {
    std::vector<const ComponentDesc*> direct;
    for (const auto& f : fields_) {
        if (const ComponentDesc* c = f.component ? f.component() : nullptr) direct.push_back(c);
    }
    for (const auto* c : direct) out.push_back({std::string(c->name()), c->schema()});
    for (const auto* c : direct) c->nested(out);
}

schema::Schema VariantsDesc::schema() const {
    schema::Schema s = schema::of_type("string");
    s.description = std::string(named_.description);
    for (auto n : names_) s.enumeration.emplace_back(n);
    return s;
}

// A record with its own writer bypasses the field list altogether.
void write_record(Writer& w, const void* record, const RecordDesc& desc) {
    if (const auto own = desc.own_writer()) {
        own(w, record);
        return;
    }
    w.begin_object();
    for (const auto& f : desc.fields()) {
        // Only fields marked Omit are left out when empty.
        if (f.when_empty == WhenEmpty::Omit && f.empty(record)) continue;
        w.key(f.key);
        f.write(w, record);
    }
    w.end_object();
}

// Goes through text to get a Value from a writer; text that does not parse gives a null Value.
Value written_value(void (*write)(Writer&, const void* value), const void* value) {
    std::string text;
    Writer w(text);
    write(w, value);
    auto parsed = parse(text);
    return parsed ? std::move(*parsed) : Value();
}

}  // namespace base::json::form
