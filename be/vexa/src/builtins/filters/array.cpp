// Built-in filters on arrays and the path look-up filter `get`.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/text/case.hpp"
#include "builtins/arg_reading.hpp"
#include "builtins/filters/filters.hpp"

namespace vexa::builtins::filters {

using base::json::Kind;

namespace {

// Returns a pointer into value instead of a copy, so it is valid only as long as value is. Callers
// dereference twice, once for the Result and once for the pointer.
Result<const base::json::Array*> array_input(std::string_view filter, const Value& value) {
    if (!value.is_array()) return fail(input_error(filter, value, "Vec<Value>"));
    return &value.as_array();
}

// The value at a dotted attribute path inside `item`.
const Value* at_path(const Value& item, std::string_view path) { return resolve_pointer(item, get_json_pointer(path)); }

// The key of an element: itself for an empty or absent attribute.
const Value* key_of(const Value& item, const std::optional<std::string_view>& attribute) {
    // An empty attribute text means the same as none, so sort and unique then compare whole
    // elements. Only a path that does not resolve gives a null pointer.
    if (!attribute || attribute->empty()) return &item;
    return at_path(item, *attribute);
}

Error no_field(const std::optional<std::string_view>& attribute) {
    return Error("attribute '" + std::string(attribute.value_or("")) + "' does not reference a field");
}

}  // namespace

Result<Value> first(const Value& value, const Args&) {
    auto array = array_input("first", value);
    if (!array) return fail(std::move(array.error()));
    // An empty array gives an empty text, not an error, so a template can print the result without
    // testing the array first.
    return (*array)->empty() ? Value("") : (*array)->front();
}

Result<Value> last(const Value& value, const Args&) {
    auto array = array_input("last", value);
    if (!array) return fail(std::move(array.error()));
    return (*array)->empty() ? Value("") : (*array)->back();
}

Result<Value> nth(const Value& value, const Args& args) {
    auto array = array_input("nth", value);
    if (!array) return fail(std::move(array.error()));
    // This comes before the argument checks, so an empty array succeeds even when `n` is missing
    // or of the wrong kind.
    if ((*array)->empty()) return Value("");
    if (!args.contains("n")) return fail(Error("The `nth` filter has to have an `n` argument"));
    auto n = opt_usize(args, "nth", "n");
    if (!n) return fail(std::move(n.error()));
    // The index counts from zero: for three elements, 2 gives the last one and 3 gives an empty
    // text. The double dereference is valid because `n` was found above, so the optional holds a
    // value.
    if (**n >= (*array)->size()) return Value("");
    return (**array)[**n];
}

Result<Value> join(const Value& value, const Args& args) {
    auto array = array_input("join", value);
    if (!array) return fail(std::move(array.error()));
    auto sep = opt_string(args, "join", "sep");
    if (!sep) return fail(std::move(sep.error()));
    std::string out;
    bool first_item = true;
    for (const auto& item : **array) {
        // Tested before each element is added, so a long array stops early instead of first
        // building the whole text in memory.
        if (out.size() > args.limits().max_value_bytes) return fail(value_too_large(args.limits()));
        if (!first_item) out.append(sep->value_or(""));
        first_item = false;
        render_value(out, item);
    }
    return Value(std::move(out));
}

// The key of the first element fixes the kind that all the other keys must have. Keys are
// collected and checked in one pass, then the pairs are sorted, and only at the end are the
// elements copied out in the new order.
Result<Value> sort(const Value& value, const Args& args) {
    auto array = array_input("sort", value);
    if (!array) return fail(std::move(array.error()));
    if ((*array)->empty()) return value;
    auto attribute = opt_string(args, "sort", "attribute");
    if (!attribute) return fail(std::move(attribute.error()));

    const Value* first_key = key_of((*array)->front(), *attribute);
    if (first_key == nullptr) return fail(no_field(*attribute));
    const Kind kind = first_key->kind();
    if (kind == Kind::Object) return fail(Error("Object is not a sortable value"));
    if (kind == Kind::Null) return fail(Error("Null is not a sortable value"));
    const bool numeric = first_key->is_number();

    // Sorting light pairs of index and pointer avoids moving whole elements about. The pointers
    // lead into the input array, which stays unchanged throughout.
    std::vector<std::pair<std::size_t, const Value*>> pairs;
    pairs.reserve((*array)->size());
    for (std::size_t i = 0; i < (*array)->size(); ++i) {
        const Value* key = key_of((**array)[i], *attribute);
        if (key == nullptr) return fail(no_field(*attribute));
        // Integers and floats may be mixed, because numbers are compared as doubles; for other
        // keys the kind must match exactly.
        bool same = numeric ? key->is_number() : key->kind() == kind;
        if (!same) {
            const char* expected = kind == Kind::Bool     ? "bool"
                                   : numeric              ? "number"
                                   : kind == Kind::String ? "string"
                                                          : "array";
            return fail(Error(std::string("expected ") + expected + " got " + key->dump()));
        }
        pairs.emplace_back(i, key);
    }
    // Being stable, the sort keeps elements with equal keys in their input order, so sorting by
    // one attribute and then by another gives a nested order.
    std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
        const Value& x = *a.second;
        const Value& y = *b.second;
        if (numeric) return x.as_f64() < y.as_f64();
        switch (kind) {
            // False sorts before true; the comparison holds only for the pair (false, true).
            case Kind::Bool: return !x.as_bool() && y.as_bool();
            case Kind::String: return x.as_string() < y.as_string();
            // Only arrays get here, since objects and nulls were refused above and numbers have
            // returned already. They are ordered by length alone, so [9, 9] comes after [100].
            default: return x.as_array().size() < y.as_array().size();
        }
    });
    base::json::Array out;
    out.reserve(pairs.size());
    for (const auto& [index, key] : pairs) out.push_back((**array)[index]);
    return Value(std::move(out));
}

namespace {

// The JSON kind for "can't compare multiple types": all numbers are one kind.
int kind_class(const Value& v) { return v.is_number() ? 100 : static_cast<int>(v.kind()); }

}  // namespace

// Keeps the first element for each distinct key, in input order. The key of the first element
// decides which kinds are allowed, and each supported kind has its own record of keys already
// seen.
Result<Value> unique(const Value& value, const Args& args) {
    auto array = array_input("unique", value);
    if (!array) return fail(std::move(array.error()));
    if ((*array)->empty()) return value;
    auto case_sensitive = opt_bool(args, "unique", "case_sensitive");
    if (!case_sensitive) return fail(std::move(case_sensitive.error()));
    auto attribute = opt_string(args, "unique", "attribute");
    if (!attribute) return fail(std::move(attribute.error()));
    const bool sensitive = case_sensitive->value_or(false);

    const Value* first_key = key_of((*array)->front(), *attribute);
    if (first_key == nullptr) return fail(no_field(*attribute));
    switch (first_key->kind()) {
        case Kind::Float: return fail(Error("Unique floats are not implemented"));
        case Kind::Array: return fail(Error("Unique arrays are not implemented"));
        case Kind::Object: return fail(Error("Unique objects are not implemented"));
        case Kind::Null: return fail(Error("Null is not a unique value"));
        default: break;
    }
    // Comparing classes instead of kinds keeps integers stored in different number kinds together.
    // The 100 in kind_class must stay different from the integer value of every non-number kind.
    const int first_class = kind_class(*first_key);
    std::unordered_set<std::string> seen_strings;
    std::unordered_set<std::int64_t> seen_numbers;
    bool seen_bool[2] = {false, false};

    base::json::Array out;
    for (const auto& item : **array) {
        const Value* key = key_of(item, *attribute);
        // A later element without the attribute is dropped silently, while a first element without
        // it is an error, because no key kind could be chosen from it.
        if (key == nullptr) continue;
        if (kind_class(*key) != first_class) return fail(Error("unique filter can't compare multiple types"));
        bool fresh = false;
        if (key->is_bool()) {
            fresh = !seen_bool[key->as_bool()];
            seen_bool[key->as_bool()] = true;
        } else if (key->is_number()) {
            // The class check lets any number through, so a value that does not fit a signed
            // 64-bit integer has to be stopped here before as_i64 is called.
            if (!key->is_i64()) return fail(Error("expected number got " + key->dump()));
            fresh = seen_numbers.insert(key->as_i64()).second;
        } else {
            // Without `case_sensitive` the lower-cased text is what gets remembered, yet the
            // element goes out as written: ["A", "a", "b"] gives ["A", "b"].
            fresh = seen_strings.insert(sensitive ? key->as_string() : base::text::to_lower(key->as_string())).second;
        }
        if (fresh) out.push_back(item);
    }
    return Value(std::move(out));
}

namespace {

// Turns a bound into an index, counting negative bounds from the end. With length 5, -2 becomes 3,
// and -1.5 becomes 3.5 and is cut to 3.
std::size_t slice_index(double bound, std::size_t length) {
    double at = bound < 0 ? bound + static_cast<double>(length) : bound;
    at = std::trunc(at);
    // Written as a negated test so that a NaN also yields 0. A bound before the start does the
    // same: -7 with length 5 gives -2 and so 0.
    if (!(at > 0)) return 0;
    // Converting a double beyond the range of size_t is undefined behaviour, so such bounds are
    // capped first. The literal rounds to 2 to the power 64 as a double, which is already one too
    // large.
    if (at >= 18446744073709551615.0) return SIZE_MAX;
    return static_cast<std::size_t>(at);
}

}  // namespace

Result<Value> slice(const Value& value, const Args& args) {
    auto array = array_input("slice", value);
    if (!array) return fail(std::move(array.error()));
    if ((*array)->empty()) return value;
    auto start = opt_f64(args, "slice", "start");
    if (!start) return fail(std::move(start.error()));
    auto end = opt_f64(args, "slice", "end");
    if (!end) return fail(std::move(end.error()));
    const std::size_t len = (*array)->size();
    std::size_t from = *start ? slice_index(**start, len) : 0;
    // The end is exclusive and capped at the length. For five elements, start 1 and end -1 give
    // the range 1 to 4, which is three elements.
    std::size_t to = *end ? std::min(slice_index(**end, len), len) : len;
    // `from` has no cap of its own. This test covers it: past this point `from` is below `to`,
    // which is at most the length, so both iterators stay inside the array.
    if (from >= to) return Value(base::json::Array());
    return Value(base::json::Array((*array)->begin() + static_cast<std::ptrdiff_t>(from),
                                   (*array)->begin() + static_cast<std::ptrdiff_t>(to)));
}

Result<Value> group_by(const Value& value, const Args& args) {
    auto array = array_input("group_by", value);
    if (!array) return fail(std::move(array.error()));
    if ((*array)->empty()) return Value(base::json::Object());
    if (!args.contains("attribute")) return fail(Error("The `group_by` filter has to have an `attribute` argument"));
    auto attribute = opt_string(args, "group_by", "attribute");
    if (!attribute) return fail(std::move(attribute.error()));
    base::json::Object groups;
    for (const auto& item : **array) {
        const Value* key = at_path(item, **attribute);
        // Elements whose attribute is missing or null belong to no group and are left out of the
        // result.
        if (key == nullptr || key->is_null()) continue;
        // Object keys are texts, so other kinds are grouped under their JSON form. The number 1
        // and the text "1" therefore land in the same group.
        std::string name = key->is_string() ? key->as_string() : key->dump();
        Value& group = groups[name];
        // Indexing creates the entry for a new name, and it has to become an array before the
        // element can be appended.
        if (!group.is_array()) group = Value(base::json::Array());
        group.as_array().push_back(item);
    }
    return Value(std::move(groups));
}

Result<Value> filter(const Value& value, const Args& args) {
    auto array = array_input("filter", value);
    if (!array) return fail(std::move(array.error()));
    if ((*array)->empty()) return value;
    auto attribute = opt_string(args, "filter", "attribute");
    if (!attribute) return fail(std::move(attribute.error()));
    const Value* wanted = args.get("value");
    // An explicit null is treated like an absent `value`, so the filter then tests for a non-null
    // target instead of comparing.
    if (wanted != nullptr && wanted->is_null()) wanted = nullptr;
    auto exclude = opt_bool(args, "filter", "exclude");
    if (!exclude) return fail(std::move(exclude.error()));
    // Gives a missing attribute an address to point at, so that missing and null behave alike
    // below.
    static const Value null_value;
    base::json::Array out;
    for (const auto& item : **array) {
        const Value* target = *attribute ? at_path(item, **attribute) : &item;
        if (target == nullptr) target = &null_value;
        bool matches = wanted == nullptr ? !target->is_null() : *target == *wanted;
        // The inequality flips the choice when `exclude` is true. For attribute values 1, 2 and
        // null with `value` 1, the first element is kept normally, and the other two with
        // `exclude`.
        if (matches != exclude->value_or(false)) out.push_back(item);
    }
    return Value(std::move(out));
}

Result<Value> map(const Value& value, const Args& args) {
    auto array = array_input("map", value);
    if (!array) return fail(std::move(array.error()));
    if ((*array)->empty()) return value;
    if (!args.contains("attribute")) return fail(Error("The `map` filter has to have an `attribute` argument"));
    auto attribute = opt_string(args, "map", "attribute");
    if (!attribute) return fail(std::move(attribute.error()));
    base::json::Array out;
    for (const auto& item : **array) {
        const Value* found = at_path(item, **attribute);
        // Missing and null attributes are skipped, so the result can be shorter than the input and
        // positions need not line up.
        if (found != nullptr && !found->is_null()) out.push_back(*found);
    }
    return Value(std::move(out));
}

Result<Value> concat(const Value& value, const Args& args) {
    auto array = array_input("concat", value);
    if (!array) return fail(std::move(array.error()));
    const Value* with = args.get("with");
    if (with == nullptr) return fail(Error("The `concat` filter has to have a `with` argument"));
    // Works on a copy because the input is const. Given [1, 2], a `with` of [3, 4] adds two
    // elements, while a `with` of 3 adds one.
    base::json::Array out = **array;
    if (with->is_array())
        out.insert(out.end(), with->as_array().begin(), with->as_array().end());
    else
        out.push_back(*with);
    return Value(std::move(out));
}

Result<Value> get(const Value& value, const Args& args) {
    const Value* key = args.get("key");
    if (key == nullptr) return fail(Error("The `get` filter has to have an `key` argument"));
    const Value* fallback = args.get("default");
    if (!key->is_string()) return fail(arg_type_error("get", "key", *key, "String"));
    // A path that leads to a null returns that null; `default` is used only when the path leads
    // nowhere.
    if (const Value* found = at_path(value, key->as_string())) return *found;
    if (fallback != nullptr) return *fallback;
    return fail(Error("Filter `get` tried to get key `" + key->as_string() + "` but it wasn't found"));
}

}  // namespace vexa::builtins::filters
