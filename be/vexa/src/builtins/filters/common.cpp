/*
 * Formats a timestamp or a date text with a strftime-like pattern. The pattern and the optional
 * zone are checked first, then the kind of the value picks the route. Numbers, and texts that
 * carry an offset, denote an instant and can be moved into the zone; texts without an offset are
 * formatted as they stand. Failures come back as errors that name the offending input.
 */
#include "vexa/builtins/filters/common.hpp"

#include "base/text/debug_quote.hpp"
#include "base/time/time.hpp"
#include "builtins/arg_reading.hpp"

namespace vexa::builtins::filters::common {

using base::json::Value;

Result<Value> date(const Value& value, const Args& args) {
    auto format_arg = opt_string(args, "date", "format");
    if (!format_arg) return fail(std::move(format_arg.error()));
    std::string_view pattern = format_arg->value_or("%Y-%m-%d");
    // Compiled before the value is looked at, so a bad pattern is reported whatever the value is.
    auto format = base::time::Format::compile(pattern);
    if (!format) return fail(Error("Invalid date format `" + std::string(pattern) + "`"));

    auto zone_arg = opt_string(args, "date", "timezone");
    if (!zone_arg) return fail(std::move(zone_arg.error()));
    std::optional<base::time::Zone> zone;
    if (*zone_arg) {
        auto named = base::time::Zone::named(**zone_arg);
        if (!named) return fail(Error("Error parsing `" + std::string(**zone_arg) + "` as a timezone"));
        zone = std::move(*named);
    }

    // Shared by the conversions from an instant to calendar fields, which fail when the result
    // cannot be represented.
    auto out_of_range = [] { return fail(Error("Filter `date` received a timestamp outside the supported dates")); };

    if (value.is_number()) {
        if (!value.is_i64()) return fail(Error("Filter `date` was invoked on a float: " + value.dump()));
        base::time::Instant instant{value.as_i64(), 0};
        if (zone) {
            auto local = base::time::in_zone(instant, *zone);
            if (!local) return out_of_range();
            return Value(format->apply(*local));
        }
        auto civil = base::time::civil_utc(instant);
        if (!civil) return out_of_range();
        auto text = format->apply(*civil);
        // Without a zone there are only calendar fields, so a pattern that asks for zone data
        // cannot be filled in and fails here.
        if (!text)
            return fail(Error("Filter `date` cannot format a timestamp without a timezone with `" +
                              std::string(pattern) + "`"));
        return Value(std::move(*text));
    }
    if (value.is_string()) {
        const std::string& s = value.as_string();
        // The letter T separates a date with a time from a plain date.
        if (s.find('T') != std::string::npos) {
            // The form with an offset is tried first. Only when that fails is the text read as a
            // date and time without one.
            if (auto dt = base::time::parse_rfc3339(s)) {
                if (zone) {
                    auto local = base::time::in_zone(dt->instant(), *zone);
                    if (!local) return out_of_range();
                    return Value(format->apply(*local));
                }
                // With no zone argument, the text keeps the offset it was written with.
                return Value(format->apply(*dt));
            }
            auto civil = base::time::parse_civil_date_time(s);
            if (!civil)
                return fail(
                    Error("Error parsing `" + base::text::debug_quote(s) + "` as rfc3339 date or naive datetime"));
            auto text = format->apply(*civil);
            if (!text) return fail(Error::from_base(text.error()));
            return Value(std::move(*text));
        }
        auto civil = base::time::parse_date(s);
        if (!civil) return fail(Error("Error parsing `" + base::text::debug_quote(s) + "` as YYYY-MM-DD date"));
        auto text = format->apply(*civil);
        if (!text) return fail(Error::from_base(text.error()));
        return Value(std::move(*text));
    }
    return fail(Error("Filter `date` received an incorrect type for arg `value`: got `" + value_debug(value) +
                      "` but expected i64|u64|String"));
}

}  // namespace vexa::builtins::filters::common
