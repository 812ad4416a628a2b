#pragma once
// Request forms: typed records read straight from JSON text through a small descriptor
// table, with the field path of the first fault and the HTTP refusal built from it.
//
//   struct Auth { std::optional<std::string> mode, username; };
//   const form::Record<Auth>& form_record(std::type_identity<Auth>) {   // found by ADL
//       static const form::Record<Auth> record{"Auth", {
//           form::optional<&Auth::mode>("mode"),
//           form::optional<&Auth::username>("username"),
//       }};
//       return record;
//   }
//   auto auth = form::read<Auth>(body);          // the record or a Failure
//   auto form = form::read_body<Auth>(body);     // the record or a FormRejection
//   auto conf = form::from_value<Auth>(value);   // the same rules over a json::Value
//   form::write(writer, auth);                   // the record as JSON, in declaration order
//   auto s = form::component<Auth>().schema();   // its JSON Schema
//
// A record is read from an object (keys matched exactly, undeclared keys skipped, a
// repeated declared key refused) or from an array of its field values in declaration
// order. Defaults are the record's own member initialisers. A field may take alias keys
// (`form::optional<&Auth::mode>("mode").alias("kind")`); the key and an alias together
// count as the key given twice.
//
// Value kinds: std::string, bool, unsigned and signed integers, double, json::Value,
// std::vector<T>, std::array<T, N> (exactly N elements), std::map<std::string, T> (from an object), std::optional<T> (null
// reads as not given), described records and enumerations described by
// `form_variants(std::type_identity<E>)` (found by ADL).
//
// The same table gives the record's schema and its writer. A field's schema comes from its
// member type: text "string", bool "boolean", integers "integer" with "format" "int32" or
// "int64" by width and "minimum" 0 when unsigned, double "number", std::vector<T> and std::array an array,
// std::map an object with "additionalProperties", records and named enumerations a reference to their component, json::Value the empty
// schema; std::optional<T> admits null as well. "required" lists exactly the Required fields.
// Annotations chain on a field:
//   form::required<&Out::time>("time").describe("Seconds.").no_minimum().format("int64")
//   form::optional<&Out::branch>("branch").omit_empty()     // left out when empty, not null
//   form::defaulted<&Conf::lazy>("lazy").with_default()     // "default": the member of R{}
// A table may list members the record inherits from a public base, under keys of its own:
// two views built on one shared field set each name the shared members as their forms need.
//   struct Common { std::string id; };
//   struct Listed : Common { std::string path; };
//   form::Record<Listed> r{"Listed", {form::required<&Listed::id>("ident"), ...}};
// A record whose JSON follows no table rule (a sparse file format) names a writer of its own,
// which then also writes its members' defaults: `form::Record<R> r{"R", {...}, &form::own_writer<&f>}`.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json/reader.hpp"
#include "base/json/schema.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"

namespace base::json::form {

// ---- Field paths and failures ------------------------------------------------------

struct Segment {
    enum class Kind { Key, Index, Unknown };
    Kind kind;
    std::string key;
    std::size_t index = 0;
};

// The place of the value whose reading failed, outermost segment first.
struct FieldPath {
    std::vector<Segment> segments;

    // "auth.mode", "[3].mode", "items[1].maxSides[0]", "auth.?"; "." when empty.
    std::string to_string() const;
    // Whether the path names anything (holds a key or an index).
    bool shown() const;
};

struct Failure {
    Fault fault;
    FieldPath path;
};

// "path: message at line L column C", the path left out when it names nothing.
std::string failure_text(std::string_view text, const Failure& failure);
// "path: message": a failure of reading a built value, which has no text positions.
std::string failure_text(const Failure& failure);

// ---- Refusals of HTTP request bodies -------------------------------------------------

struct FormRejection {
    unsigned status;  // 400, 413, 415 or 422
    std::string body;
};

inline constexpr std::string_view rejection_content_type = "text/plain; charset=utf-8";
inline constexpr std::size_t body_limit = 2 * 1024 * 1024;

// Whether a Content-Type header value (absent: nullopt) names a JSON media type:
// application/json or application/<x>+json, parameters allowed, any letter case.
bool is_json_content_type(std::optional<std::string_view> header_value);
// The 415 refusal when the header is no JSON media type.
std::optional<FormRejection> check_content_type(std::optional<std::string_view> header_value);
// The 413 refusal of a body above `body_limit`.
FormRejection body_too_large();
// The 400 refusal of a body that could not be received, with the transport's reason.
FormRejection body_failed(std::string_view reason);
// The 400 (malformed) or 422 (does not fit) refusal of a body that was read.
FormRejection rejection(std::string_view body, const Failure& failure);

// ---- Descriptors ---------------------------------------------------------------------

// Reading state: the source (JSON text through its reader, or a built value: the one
// under the cursor) and, while a fault travels outwards, the path segments gathered so
// far (innermost first).
struct Context {
    explicit Context(Reader& r) : reader(&r) {}
    explicit Context(const Value& v) : value(&v) {}
    Reader* reader = nullptr;
    const Value* value = nullptr;
    std::vector<Segment> trail;
};

// Required: the object form needs the key and the array form must reach the field.
// Optional (std::optional members): the object form may leave the key out; the array
// form must reach the field (null then leaves it empty).
// Defaulted: either form may leave it out; it keeps the record's initial value.
enum class Rule { Required, Optional, Defaulted };

// How the writer treats an optional member without a value.
enum class WhenEmpty { Null, Omit };

// A type with a component of its own in an API description: a described record or a named
// enumeration.
class ComponentDesc {
public:
    virtual std::string_view name() const = 0;
    virtual schema::Schema schema() const = 0;
    // The components it refers to directly, in field order, then each one's own list.
    virtual void nested(schema::List& out) const = 0;

protected:
    ~ComponentDesc() = default;
};

// A component's name and the description written on its schema.
struct Named {
    constexpr Named() = default;
    constexpr Named(std::string_view n, std::string_view d = {}) : name(n), description(d) {}
    constexpr Named(const char* n) : name(n) {}
    std::string_view name;
    std::string_view description;
};

struct FieldDesc {
    std::string_view key;
    Rule rule;
    Read<void> (*read)(Context&, void* record);
    // Stores a text value; set for text members only (the query form reads nothing else).
    void (*assign_text)(void* record, std::string value);
    // Further keys that name the field.
    std::vector<std::string_view> aliases{};

    bool named(std::string_view k) const {
        if (k == key) return true;
        for (std::string_view a : aliases) {
            if (k == a) return true;
        }
        return false;
    }
    // Writes the member's value.
    void (*write)(Writer&, const void* record) = nullptr;
    // Whether the member is an optional without a value.
    bool (*empty)(const void* record) = nullptr;
    // The schema of the member's type, before the annotations below.
    schema::Schema (*type_schema)() = nullptr;
    // The component the member's type refers to; null when none.
    const ComponentDesc* (*component)() = nullptr;

    std::string_view description{};
    // Replace the type's "format" ("" for none) and "minimum" (0 or none).
    std::optional<std::string_view> format{};
    std::optional<bool> minimum_zero{};
    // The "default" written on the schema; null when it has none.
    Value (*default_value)() = nullptr;
    WhenEmpty when_empty = WhenEmpty::Null;

    // The property's schema: the type's with the annotations applied.
    schema::Schema schema() const;
};

class RecordDesc : public ComponentDesc {
public:
    // Fields beyond this count are not read.
    static constexpr std::size_t max_fields = 64;

    using Check = std::optional<Failure> (*)(std::string_view text);
    using Write = void (*)(Writer&, const void* record);

    RecordDesc(Named named, std::vector<FieldDesc> fields, Check check, Write own = nullptr);

    // Whether the whole text reads as this record; the failure when it does not.
    std::optional<Failure> check(std::string_view text) const { return check_(text); }

    std::string_view name() const override { return name_; }
    std::string_view description() const { return description_; }
    schema::Schema schema() const override;
    void nested(schema::List& out) const override;
    const std::vector<FieldDesc>& fields() const { return fields_; }
    // A writer of the record's own that replaces the field by field one; null when none.
    Write own_writer() const { return own_; }
    // "struct Name"
    const std::string& expectation() const { return expectation_; }
    // "struct Name with N elements" ("element" for one field)
    const std::string& count_expectation() const { return count_expectation_; }

private:
    std::string_view name_;
    std::string_view description_;
    std::vector<FieldDesc> fields_;
    Check check_;
    Write own_;
    std::string expectation_;
    std::string count_expectation_;
};

// One field of R's table: made by `required`, `optional` or `defaulted` (below), for a member
// of R or of one of R's public bases.
template <class R>
struct Field {
    FieldDesc desc;
};

template <class>
struct writer_of;
template <class R>
struct writer_of<void (*)(Writer&, const R&)> {
    using record = R;
};

// `F` as the writer of a record whose JSON is no table rule (a sparse file format):
//   form::Record<Conf> r{"Conf", {...}, &form::own_writer<&write_conf>};
template <auto F>
void own_writer(Writer& w, const void* record) {
    F(w, *static_cast<const typename writer_of<decltype(F)>::record*>(record));
}

template <class R>
class Record : public RecordDesc {
public:
    Record(Named named, std::initializer_list<Field<R>> fields)
        : RecordDesc(named, descs({fields.begin(), fields.size()}), &check_text) {}
    // The table reads and describes the record; `own` writes it.
    Record(Named named, std::initializer_list<Field<R>> fields, Write own)
        : RecordDesc(named, descs({fields.begin(), fields.size()}), &check_text, own) {}
    // A table put together by code: one field set shared by the records built on it.
    Record(Named named, std::span<const Field<R>> fields) : RecordDesc(named, descs(fields), &check_text) {}

private:
    static std::optional<Failure> check_text(std::string_view text);
    static std::vector<FieldDesc> descs(std::span<const Field<R>> fields) {
        std::vector<FieldDesc> out;
        out.reserve(fields.size());
        for (const auto& f : fields) out.push_back(f.desc);
        return out;
    }
};

// An enumeration written as one of its names. A named one is a component of its own; an
// unnamed one is described inline where it is used.
class VariantsDesc : public ComponentDesc {
public:
    explicit VariantsDesc(std::vector<std::string_view> names, Named named = {});
    const std::vector<std::string_view>& names() const { return names_; }
    // "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
    const std::string& expectation() const { return expectation_; }

    std::string_view name() const override { return named_.name; }
    // {"type":"string","description":…,"enum":[names]}
    schema::Schema schema() const override;
    void nested(schema::List&) const override {}

private:
    std::vector<std::string_view> names_;
    Named named_;
    std::string expectation_;
};

template <class E>
class Variants : public VariantsDesc {
public:
    Variants(std::initializer_list<std::pair<std::string_view, E>> items)
        : VariantsDesc(names_of(items)), values_(values_of(items)) {}
    Variants(Named named, std::initializer_list<std::pair<std::string_view, E>> items)
        : VariantsDesc(names_of(items), named), values_(values_of(items)) {}
    E value(std::size_t index) const { return values_[index]; }
    // The name written for `v`; empty for a value the table does not list.
    std::string_view name_of(E v) const {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            if (values_[i] == v) return names()[i];
        }
        return {};
    }

private:
    static std::vector<std::string_view> names_of(std::initializer_list<std::pair<std::string_view, E>> items) {
        std::vector<std::string_view> out;
        for (const auto& [name, value] : items) out.push_back(name);
        return out;
    }
    static std::vector<E> values_of(std::initializer_list<std::pair<std::string_view, E>> items) {
        std::vector<E> out;
        for (const auto& [name, value] : items) out.push_back(value);
        return out;
    }
    std::vector<E> values_;
};

template <class T>
concept Described = requires { form_record(std::type_identity<T>{}); };
template <class T>
concept Enumerated = requires { form_variants(std::type_identity<T>{}); };

// ---- Readers of the value kinds --------------------------------------------------------

Read<void> read_record(Context& c, void* record, const RecordDesc& desc);
Read<std::size_t> read_variant(Context& c, const VariantsDesc& desc);
Read<void> read_string(Context& c, std::string& out);
Read<void> read_bool(Context& c, bool& out);
// Any JSON number; `expected` names the field's type in faults.
Read<Number> read_number(Context& c, std::string_view expected);
// A data fault placed at the reader's offset (unplaced when reading a value).
Fault mismatch(const Context& c, std::string message);
// Whether the next value is null; eats it then.
Read<bool> take_null(Context& c);

template <class T>
struct Kind;

template <>
struct Kind<std::string> {
    static Read<void> read(Context& c, std::string& out) { return read_string(c, out); }
};

template <>
struct Kind<bool> {
    static Read<void> read(Context& c, bool& out) { return read_bool(c, out); }
};

// "u8" ... "u64", "i8" ... "i64"
template <class T>
consteval std::string_view integer_name() {
    constexpr bool u = std::is_unsigned_v<T>;
    switch (sizeof(T)) {
        case 1: return u ? "u8" : "i8";
        case 2: return u ? "u16" : "i16";
        case 4: return u ? "u32" : "i32";
        default: return u ? "u64" : "i64";
    }
}

template <class T>
    requires(std::integral<T> && !std::same_as<T, bool>)
struct Kind<T> {
    static Read<void> read(Context& c, T& out) {
        constexpr std::string_view name = integer_name<T>();
        auto n = read_number(c, name);
        if (!n) return std::unexpected(std::move(n.error()));
        switch (n->kind) {
            case Number::Kind::UInt:
                if (n->u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                    return std::unexpected(invalid_value(c, *n, name));
                }
                out = static_cast<T>(n->u);
                return {};
            case Number::Kind::Int:
                if constexpr (std::is_unsigned_v<T>) {
                    return std::unexpected(invalid_value(c, *n, name));
                } else {
                    if (n->i < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
                        return std::unexpected(invalid_value(c, *n, name));
                    }
                    out = static_cast<T>(n->i);
                    return {};
                }
            case Number::Kind::Float: break;
        }
        return std::unexpected(
            mismatch(c, "invalid type: " + unexpected_number(*n) + ", expected " + std::string(name)));
    }

private:
    static Fault invalid_value(const Context& c, const Number& n, std::string_view name) {
        return mismatch(c, "invalid value: " + unexpected_number(n) + ", expected " + std::string(name));
    }
};

template <>
struct Kind<double> {
    static Read<void> read(Context& c, double& out) {
        auto n = read_number(c, "f64");
        if (!n) return std::unexpected(std::move(n.error()));
        out = n->kind == Number::Kind::UInt  ? static_cast<double>(n->u)
              : n->kind == Number::Kind::Int ? static_cast<double>(n->i)
                                             : n->f;
        return {};
    }
};

// Any value, as it stands.
Read<void> read_any(Context& c, Value& out);

template <>
struct Kind<Value> {
    static Read<void> read(Context& c, Value& out) { return read_any(c, out); }
};

template <class T>
struct Kind<std::optional<T>> {
    static Read<void> read(Context& c, std::optional<T>& out) {
        auto null = take_null(c);
        if (!null) return std::unexpected(std::move(null.error()));
        if (*null) {
            out.reset();
            return {};
        }
        return Kind<T>::read(c, out.emplace());
    }
};

// Lists: elements are read one by one; a fault inside one is placed at its index.
Read<void> read_list(Context& c, void* list, Read<void> (*element)(Context&, void* list, std::size_t index));

template <class T>
struct Kind<std::vector<T>> {
    static Read<void> read(Context& c, std::vector<T>& out) {
        out.clear();
        return read_list(c, &out, [](Context& ctx, void* list, std::size_t) {
            auto& items = *static_cast<std::vector<T>*>(list);
            return Kind<T>::read(ctx, items.emplace_back());
        });
    }
};

// Arrays of a fixed length: a list that must hold exactly N elements.
template <class T, std::size_t N>
struct Kind<std::array<T, N>> {
    static Read<void> read(Context& c, std::array<T, N>& out) {
        std::vector<T> items;
        if (auto r = Kind<std::vector<T>>::read(c, items); !r) return r;
        if (items.size() != N) {
            return std::unexpected(mismatch(c, "invalid length " + std::to_string(items.size()) +
                                                   ", expected an array of length " + std::to_string(N)));
        }
        std::ranges::move(items, out.begin());
        return {};
    }
};

// Maps: members of an object one by one (a repeated key keeps its last value); a fault
// inside one is placed at its key.
Read<void> read_map(Context& c, void* map, Read<void> (*entry)(Context&, void* map, std::string key));

template <class T, class Compare>
struct Kind<std::map<std::string, T, Compare>> {
    static Read<void> read(Context& c, std::map<std::string, T, Compare>& out) {
        out.clear();
        return read_map(c, &out, [](Context& ctx, void* map, std::string key) -> Read<void> {
            T item{};
            if (auto v = Kind<T>::read(ctx, item); !v) return v;
            static_cast<std::map<std::string, T, Compare>*>(map)->insert_or_assign(std::move(key), std::move(item));
            return {};
        });
    }
};

template <Described T>
struct Kind<T> {
    static Read<void> read(Context& c, T& out) { return read_record(c, &out, form_record(std::type_identity<T>{})); }
};

template <Enumerated T>
struct Kind<T> {
    static Read<void> read(Context& c, T& out) {
        const auto& variants = form_variants(std::type_identity<T>{});
        auto index = read_variant(c, variants);
        if (!index) return std::unexpected(std::move(index.error()));
        out = variants.value(*index);
        return {};
    }
};

// ---- Schemas and writers of the value kinds -------------------------------------------------

// Writes a described record: its fields in declaration order, by their write rules.
void write_record(Writer& w, const void* record, const RecordDesc& desc);

// A member type without a schema and a writer has no Shape: its table does not compile.
template <class T>
struct Shape;

struct LeafShape {
    static const ComponentDesc* component() { return nullptr; }
    template <class T>
    static bool empty(const T&) {
        return false;
    }
};

template <>
struct Shape<std::string> : LeafShape {
    static schema::Schema schema() { return schema::of_type("string"); }
    static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Shape<bool> : LeafShape {
    static schema::Schema schema() { return schema::of_type("boolean"); }
    static void write(Writer& w, bool v) { w.boolean(v); }
};

template <class T>
    requires(std::integral<T> && !std::same_as<T, bool>)
struct Shape<T> : LeafShape {
    static schema::Schema schema() {
        schema::Schema s = schema::of_type("integer");
        s.format = sizeof(T) <= 4 ? "int32" : "int64";
        if constexpr (std::is_unsigned_v<T>) s.minimum = 0;
        return s;
    }
    static void write(Writer& w, T v) {
        if constexpr (std::is_unsigned_v<T>) {
            w.u64(v);
        } else {
            w.i64(v);
        }
    }
};

template <>
struct Shape<double> : LeafShape {
    static schema::Schema schema() {
        schema::Schema s = schema::of_type("number");
        s.format = "double";
        return s;
    }
    static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Shape<Value> : LeafShape {
    static schema::Schema schema() { return {}; }
    static void write(Writer& w, const Value& v) { w.value(v); }
};

template <class T>
struct Shape<std::optional<T>> {
    static schema::Schema schema() { return schema::nullable(Shape<T>::schema()); }
    static void write(Writer& w, const std::optional<T>& v) {
        if (v) {
            Shape<T>::write(w, *v);
        } else {
            w.null();
        }
    }
    static const ComponentDesc* component() { return Shape<T>::component(); }
    static bool empty(const std::optional<T>& v) { return !v.has_value(); }
};

template <class T>
struct Shape<std::vector<T>> {
    static schema::Schema schema() { return schema::array_of(Shape<T>::schema()); }
    static void write(Writer& w, const std::vector<T>& items) {
        w.begin_array();
        for (const auto& item : items) Shape<T>::write(w, item);
        w.end_array();
    }
    static const ComponentDesc* component() { return Shape<T>::component(); }
    static bool empty(const std::vector<T>&) { return false; }
};

template <class T, std::size_t N>
struct Shape<std::array<T, N>> {
    static schema::Schema schema() { return schema::array_of(Shape<T>::schema()); }
    static void write(Writer& w, const std::array<T, N>& items) {
        w.begin_array();
        for (const auto& item : items) Shape<T>::write(w, item);
        w.end_array();
    }
    static const ComponentDesc* component() { return Shape<T>::component(); }
    static bool empty(const std::array<T, N>&) { return false; }
};

template <class T, class Compare>
struct Shape<std::map<std::string, T, Compare>> {
    static schema::Schema schema() {
        schema::Schema s = schema::of_type("object");
        s.additional_properties = std::make_shared<const schema::Schema>(Shape<T>::schema());
        return s;
    }
    static void write(Writer& w, const std::map<std::string, T, Compare>& items) {
        w.begin_object();
        for (const auto& [key, item] : items) {
            w.key(key);
            Shape<T>::write(w, item);
        }
        w.end_object();
    }
    static const ComponentDesc* component() { return Shape<T>::component(); }
    static bool empty(const std::map<std::string, T, Compare>&) { return false; }
};

template <Described T>
struct Shape<T> {
    static schema::Schema schema() { return schema::reference(form_record(std::type_identity<T>{}).name()); }
    static void write(Writer& w, const T& v) { write_record(w, &v, form_record(std::type_identity<T>{})); }
    static const ComponentDesc* component() { return &form_record(std::type_identity<T>{}); }
    static bool empty(const T&) { return false; }
};

template <Enumerated T>
struct Shape<T> {
    static schema::Schema schema() {
        const auto& variants = form_variants(std::type_identity<T>{});
        return variants.name().empty() ? variants.schema() : schema::reference(variants.name());
    }
    static void write(Writer& w, T v) { w.string(form_variants(std::type_identity<T>{}).name_of(v)); }
    static const ComponentDesc* component() {
        const auto& variants = form_variants(std::type_identity<T>{});
        return variants.name().empty() ? nullptr : &variants;
    }
    static bool empty(T) { return false; }
};

// The component of a described record or a named enumeration.
template <class T>
    requires(Described<T> || Enumerated<T>)
const ComponentDesc& component() {
    return *Shape<T>::component();
}

// A described record as JSON: its fields in declaration order, by their write rules.
template <Described R>
void write(Writer& w, const R& record) {
    write_record(w, &record, form_record(std::type_identity<R>{}));
}

// The JSON text of a value written by its type's writer, read back as a value.
Value written_value(void (*write)(Writer&, const void* value), const void* value);

// ---- Field declarations ----------------------------------------------------------------

template <class>
struct member_of;
template <class R, class T>
struct member_of<T R::*> {
    using record = R;
    using type = T;
};

// A declared member M with its key and annotations. It becomes the field of M's own record
// and of every record that has that record as a public base, so a table can list the members
// a record inherits (a view built on a shared field set names them under its own keys).
template <auto M, Rule rule>
class MemberField {
    using Base = typename member_of<decltype(M)>::record;
    using T = typename member_of<decltype(M)>::type;

public:
    explicit MemberField(std::string_view key) : desc_{key, rule, nullptr, nullptr} {
        desc_.type_schema = &Shape<T>::schema;
        desc_.component = &Shape<T>::component;
    }

    MemberField alias(std::string_view key) && {
        desc_.aliases.push_back(key);
        return std::move(*this);
    }
    MemberField describe(std::string_view text) && {
        desc_.description = text;
        return std::move(*this);
    }
    MemberField format(std::string_view name) && {
        desc_.format = name;
        return std::move(*this);
    }
    MemberField no_format() && {
        desc_.format = std::string_view{};
        return std::move(*this);
    }
    MemberField minimum_zero() && {
        desc_.minimum_zero = true;
        return std::move(*this);
    }
    MemberField no_minimum() && {
        desc_.minimum_zero = false;
        return std::move(*this);
    }
    // "default": the member's value in a default-constructed record, as its writer writes it.
    MemberField with_default() && {
        desc_.default_value = []() -> Value {
            const Base fresh{};
            return written_value([](Writer& w, const void* v) { Shape<T>::write(w, *static_cast<const T*>(v)); },
                                 &(fresh.*M));
        };
        return std::move(*this);
    }
    // "default": the value `of` gives.
    MemberField default_from(Value (*of)()) && {
        desc_.default_value = of;
        return std::move(*this);
    }
    // An empty optional is left out of the written object instead of written as null.
    MemberField omit_empty() && {
        desc_.when_empty = WhenEmpty::Omit;
        return std::move(*this);
    }

    template <class R>
        requires std::derived_from<R, Base>
    operator Field<R>() const {
        FieldDesc desc = desc_;
        desc.read = [](Context& c, void* record) { return Kind<T>::read(c, static_cast<R*>(record)->*M); };
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>) {
            desc.assign_text = [](void* record, std::string value) { static_cast<R*>(record)->*M = std::move(value); };
        }
        desc.write = [](Writer& w, const void* record) { Shape<T>::write(w, static_cast<const R*>(record)->*M); };
        desc.empty = [](const void* record) { return Shape<T>::empty(static_cast<const R*>(record)->*M); };
        return {std::move(desc)};
    }

private:
    FieldDesc desc_;
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <auto M>
MemberField<M, Rule::Required> required(std::string_view key) {
    return MemberField<M, Rule::Required>(key);
}

template <auto M>
auto optional(std::string_view key) {
    static_assert(is_optional<typename member_of<decltype(M)>::type>, "an optional field is a std::optional member");
    return MemberField<M, Rule::Optional>(key);
}

template <auto M>
MemberField<M, Rule::Defaulted> defaulted(std::string_view key) {
    return MemberField<M, Rule::Defaulted>(key);
}

// ---- Reading whole texts -----------------------------------------------------------------

// Failure from a fault and the trail gathered while it travelled outwards.
Failure make_failure(Fault fault, std::vector<Segment> trail);

// Reads a URL query (name=value pairs joined by "&", decoded as form data) into the
// text fields of a record; nullopt on success, else the message ("missing field `x`").
std::optional<std::string> read_query_fields(std::string_view query, void* record, const RecordDesc& desc);

// The whole text as one R (a record, list, map, ...) followed only by white space.
template <class R>
std::expected<R, Failure> read(std::string_view text) {
    Reader reader(text);
    Context c(reader);
    R record{};
    if (auto r = Kind<R>::read(c, record); !r) {
        return std::unexpected(make_failure(std::move(r.error()), std::move(c.trail)));
    }
    if (auto r = reader.end(); !r) return std::unexpected(make_failure(std::move(r.error()), {}));
    return record;
}

// A built value (argument maps, YAML documents, stored records) as a T, by the rules of
// the text form; failures carry no position (see `failure_text(const Failure&)`).
template <class T>
std::expected<T, Failure> from_value(const Value& value) {
    Context c(value);
    T out{};
    if (auto r = Kind<T>::read(c, out); !r)
        return std::unexpected(make_failure(std::move(r.error()), std::move(c.trail)));
    return out;
}

template <class R>
std::optional<Failure> Record<R>::check_text(std::string_view text) {
    auto record = read<R>(text);
    if (record) return std::nullopt;
    return std::move(record.error());
}

// A received request body as its form, or the refusal to send.
template <Described R>
std::expected<R, FormRejection> read_body(std::string_view body) {
    auto record = read<R>(body);
    if (!record) return std::unexpected(rejection(body, record.error()));
    return std::move(*record);
}

// A URL query (the text after "?", empty when there is none) as a form, or the refusal.
template <Described R>
std::expected<R, FormRejection> read_query(std::string_view query) {
    R record{};
    if (auto message = read_query_fields(query, &record, form_record(std::type_identity<R>{}))) {
        return std::unexpected(FormRejection{400, "Failed to deserialize query string: " + *message});
    }
    return record;
}

}  // namespace base::json::form
