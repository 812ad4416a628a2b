// Built-in filters that compute or format one value.
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "base/json/writer.hpp"
#include "base/text/debug_quote.hpp"
#include "base/text/utf8.hpp"
#include "builtins/arg_reading.hpp"
#include "builtins/filters/filters.hpp"
#include "renderer/processor.hpp"

namespace vexa::builtins::filters {

Result<Value> pluralize(const Value& value, const Args& args) {
    if (!value.is_number()) return fail(input_error("pluralize", value, "f64"));
    auto plural = opt_string(args, "pluralize", "plural");
    if (!plural) return fail(std::move(plural.error()));
    auto singular = opt_string(args, "pluralize", "singular");
    if (!singular) return fail(std::move(singular.error()));
    // The sign is ignored, so both 1 and -1 select the singular, and the tolerance absorbs tiny
    // rounding errors. By default 1 gives an empty text, while 0 and 2 give "s".
    bool one = std::abs(std::abs(value.as_f64()) - 1.0) <= DBL_EPSILON;
    return Value(std::string(one ? singular->value_or("") : plural->value_or("s")));
}

Result<Value> round(const Value& value, const Args& args) {
    if (!value.is_number()) return fail(input_error("round", value, "f64"));
    auto method = opt_string(args, "round", "method");
    if (!method) return fail(std::move(method.error()));
    const Value* precision_arg = args.get("precision");
    std::int32_t precision = 0;
    if (precision_arg != nullptr) {
        // The range is tested on the 64-bit value, because the narrowing cast below would
        // otherwise change a large precision silently.
        if (!precision_arg->is_i64() || precision_arg->as_i64() < INT32_MIN || precision_arg->as_i64() > INT32_MAX)
            return fail(arg_type_error("round", "precision", *precision_arg, "i32"));
        precision = static_cast<std::int32_t>(precision_arg->as_i64());
    }
    // Scales the wanted digit to the units place, rounds there and scales back. With precision 2,
    // 3.14159 becomes 314.159, then 314, then 3.14. A negative precision rounds to tens or
    // hundreds: with -2, 1234 becomes 1200.
    double multiplier = precision == 0 ? 1.0 : std::pow(10.0, precision);
    std::string_view m = method->value_or("common");
    double product = value.as_f64() * multiplier;
    double rounded;
    // std::round takes halves away from zero, so 2.5 gives 3 and -2.5 gives -3, while ceil turns
    // -2.5 into -2.
    if (m == "common")
        rounded = std::round(product);
    else if (m == "ceil")
        rounded = std::ceil(product);
    else if (m == "floor")
        rounded = std::floor(product);
    else
        return fail(Error("Filter `round` received an incorrect value for arg `method`: got `" +
                          base::text::debug_quote(m) + "`, only common, ceil and floor are allowed"));
    return Value(rounded / multiplier);
}

Result<Value> filesizeformat(const Value& value, const Args&) {
    if (!value.is_u64()) return fail(input_error("filesizeformat", value, "usize"));
    static constexpr const char* units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    double size = static_cast<double>(value.as_u64());
    std::size_t unit = 0;
    // Divides by 1024 until the number is below it; the bound of 8 is the last index of `units`.
    // For 1536 one step gives 1.5, printed as "1.50 KB", while 2048 has no fraction left and
    // prints as "2 KB".
    while (size >= 1024.0 && unit < 8) {
        size /= 1024.0;
        ++unit;
    }
    char buf[64];
    // printf rounds the exact binary value to nearest, ties to even.
    if (size - std::trunc(size) <= DBL_EPSILON)
        std::snprintf(buf, sizeof buf, "%.0f %s", size, units[unit]);
    else
        std::snprintf(buf, sizeof buf, "%.2f %s", size, units[unit]);
    return Value(std::string(buf));
}

Result<Value> length(const Value& value, const Args&) {
    if (value.is_array()) return Value(static_cast<std::uint64_t>(value.as_array().size()));
    if (value.is_object()) return Value(static_cast<std::uint64_t>(value.as_object().size()));
    if (value.is_string()) {
        const std::string& s = value.as_string();
        std::uint64_t n = 0;
        // Steps from one code point to the next, so the count is of characters, not bytes: "é" as
        // a single code point takes two bytes but counts once. A combining mark counts separately.
        for (std::size_t i = 0; i < s.size(); i += base::text::decode_utf8(s, i).length) ++n;
        return Value(n);
    }
    return fail(Error("Filter `length` was used on a value that isn't an array, an object, or a string."));
}

Result<Value> reverse(const Value& value, const Args&) {
    if (value.is_array()) {
        base::json::Array out(value.as_array().rbegin(), value.as_array().rend());
        return Value(std::move(out));
    }
    if (value.is_string()) {
        const std::string& s = value.as_string();
        std::string out;
        out.reserve(s.size());
        std::size_t end = s.size();
        // The text can only be decoded forwards, so the start of each code point is recorded first
        // and the list is then walked backwards.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < s.size(); i += base::text::decode_utf8(s, i).length) starts.push_back(i);
        for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
            // Copies one whole code point, from its start to the start of the one after it, so
            // multi-byte sequences stay intact. For "aé" the starts are 0 and 1: bytes 1 to 2 are
            // copied first, then byte 0.
            out.append(s, *it, end - *it);
            end = *it;
        }
        return Value(std::move(out));
    }
    return fail(Error("Filter `reverse` received an incorrect type for arg `value`: got `" + value.dump() +
                      "` but expected Array|String"));
}

Result<Value> json_encode(const Value& value, const Args& args) {
    const Value* pretty = args.get("pretty");
    // A `pretty` argument that is not a boolean is ignored and gives the compact form, unlike
    // arguments read through opt_bool, which would fail.
    bool indented = pretty != nullptr && pretty->is_bool() && pretty->as_bool();
    return Value(indented ? value.dump_pretty() : value.dump());
}

Result<Value> as_str(const Value& value, const Args&) {
    // Uses render_value, as join does, so the text matches what join writes for the same element.
    // The second callback reports success itself, so an error below comes from render_to_string.
    auto text = renderer::render_to_string(
        [&] { return std::string("as_str for value of kind ") + base::json::kind_name(value.kind()); },
        [&](std::string& out) -> Result<void> {
            render_value(out, value);
            return {};
        });
    if (!text) return fail(std::move(text.error()));
    return Value(std::move(*text));
}

}  // namespace vexa::builtins::filters
