// strftime-style formatting with a format compiled once.

#include <array>
#include <cstdio>

#include "base/time/time.hpp"
#include "calendar.hpp"

namespace base::time {

// One step of a compiled format: either fixed text or a single conversion. render() tells them
// apart by an empty code, so a conversion must always carry one.
struct Format::Item {
    std::string literal;  // when `code` is empty
    std::string code;     // "Y", ":z", ".3f", ...
    char pad = 0;         // '-', '_', '0' or 0 for the conversion's own padding
};

namespace {

constexpr std::array<const char*, 12> month_names = {"January",   "February", "March",    "April",
                                                     "May",       "June",     "July",     "August",
                                                     "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> day_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// Shorthands that stand for a whole format of their own; an empty result means c is no shorthand.
// The expansions use no shorthand themselves, which keeps the recursion in compile_into one level
// deep.
std::string_view composite(char c) {
    switch (c) {
        case 'D':
        case 'x': return "%m/%d/%y";
        case 'F': return "%Y-%m-%d";
        case 'v': return "%e-%b-%Y";
        case 'R': return "%H:%M";
        case 'T':
        case 'X': return "%H:%M:%S";
        case 'r': return "%I:%M:%S %p";
        case 'c': return "%a %b %e %H:%M:%S %Y";
        case '+': return "%Y-%m-%dT%H:%M:%S%.f%:z";
        default: return {};
    }
}

bool is_simple(char c) {
    // A character added here needs its own branch in render(), since what no branch there takes is
    // handled as a zone conversion.
    static constexpr std::string_view simple = "YCymbhBdeaAwuUWGgVjHkIlPpMSfZzstn%";
    return simple.find(c) != std::string_view::npos;
}

// Splits spec into runs of literal text and conversions and appends them to out. On a bad
// conversion it stops, leaving the items found so far in out, so the caller must drop the list.
Result<void> compile_into(std::string_view spec, std::vector<Format::Item>& out) {
    std::size_t i = 0;
    // Quotes the text from the % up to i; substr cuts the length at the end of spec, so i may
    // stand one past it.
    auto bad = [&](std::size_t from) {
        return err::fail("invalid conversion `" + std::string(spec.substr(from, i - from)) + "` in date format");
    };
    while (i < spec.size()) {
        if (spec[i] != '%') {
            std::size_t start = i;
            while (i < spec.size() && spec[i] != '%') ++i;
            out.push_back({std::string(spec.substr(start, i - start)), {}, 0});
            continue;
        }
        std::size_t start = i++;
        char pad = 0;
        if (i < spec.size() && (spec[i] == '-' || spec[i] == '_' || spec[i] == '0')) pad = spec[i++];
        if (i >= spec.size()) return bad(start);
        char c = spec[i++];
        std::string code;
        if (c == '.') {
            if (i < spec.size() && (spec[i] == '3' || spec[i] == '6' || spec[i] == '9'))
                code = std::string(".") + spec[i++];
            else
                code = ".";
            // The step forward puts the offending character in the message: "%.x" is reported
            // whole.
            if (i >= spec.size() || spec[i] != 'f') return ++i, bad(start);
            ++i;
            code += 'f';
        } else if (c == '3' || c == '6' || c == '9') {
            if (i >= spec.size() || spec[i] != 'f') return ++i, bad(start);
            ++i;
            code = std::string(1, c) + 'f';
        } else if (c == ':') {
            // Up to three colons are kept, and their count later picks the offset form: "%::z" is
            // stored as "::z".
            code = ":";
            while (i < spec.size() && spec[i] == ':' && code.size() < 3) code += spec[i++];
            if (i >= spec.size() || spec[i] != 'z') return ++i, bad(start);
            ++i;
            code += 'z';
        } else if (auto expansion = composite(c); !expansion.empty()) {
            if (auto r = compile_into(expansion, out); !r) return r;
            continue;
        } else if (is_simple(c)) {
            code = std::string(1, c);
        } else {
            return bad(start);
        }
        out.push_back({{}, std::move(code), pad});
    }
    return {};
}

// Appends v padded to width. The flag overrides own_pad: 7 at width 2 with own_pad '0' gives "07",
// with '_' " 7" and with '-' "7". A minus sign counts towards the width, so -5 at width 4 gives
// "-005".
void number(std::string& out, std::int64_t v, int width, char own_pad, char flag) {
    char pad = flag == '-' ? 0 : flag == '_' ? ' ' : flag == '0' ? '0' : own_pad;
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (v < 0) out += '-';
    if (pad)
        for (int n = static_cast<int>(digits.size()) + (v < 0); n < width; ++n) out += pad;
    out += digits;
}

struct IsoWeek {
    std::int64_t year;
    int week;
};

// A year has 53 ISO weeks when 1 January is a Thursday, or a Wednesday in a leap year, as in 2020.
int iso_weeks_in(std::int64_t year) {
    int jan1 = weekday(year, 1, 1);
    return jan1 == 4 || (jan1 == 3 && detail::is_leap(year)) ? 53 : 52;
}

// The first and last days of a year can belong to a week of the neighbouring year. 2021-01-01 is a
// Friday, so w is (1 - 5 + 10) / 7 = 0 and the result is week 53 of 2020; 2024-12-30 gives 53,
// past that year's 52, so it is week 1 of 2025.
IsoWeek iso_week(std::int64_t y, int m, int d) {
    int iso_wd = (weekday(y, m, d) + 6) % 7 + 1;
    int w = (detail::day_of_year(y, m, d) - iso_wd + 10) / 7;
    if (w < 1) return {y - 1, iso_weeks_in(y - 1)};
    if (w > iso_weeks_in(y)) return {y + 1, 1};
    return {y, w};
}

// Takes the leading digits of the nine-digit nanosecond count, so it cuts and does not round:
// 1500000 with three digits gives "001". nanos must be below 1000000000 for the places to line up.
std::string fraction(std::uint32_t nanos, int digits, bool dot) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%09u", nanos);
    std::string out;
    if (dot) out += '.';
    out.append(buf, static_cast<std::size_t>(digits));
    return out;
}

// The zone part of a reading, when it has one.
struct ZonePart {
    std::int32_t offset;
    // Borrowed, so the string must outlive the rendering.
    const std::string* abbreviation;
};

std::string offset_form(std::int32_t offset, int colons) {
    char sign = offset < 0 ? '-' : '+';
    std::int32_t a = offset < 0 ? -offset : offset;
    char buf[24];
    // Without colons "+0530", with one "+05:30", with two "+05:30:00" and with three just "+05".
    switch (colons) {
        case 0: std::snprintf(buf, sizeof buf, "%c%02d%02d", sign, a / 3600, a / 60 % 60); break;
        case 1: std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, a / 3600, a / 60 % 60); break;
        case 2: std::snprintf(buf, sizeof buf, "%c%02d:%02d:%02d", sign, a / 3600, a / 60 % 60, a % 60); break;
        default: std::snprintf(buf, sizeof buf, "%c%02d", sign, a / 3600); break;
    }
    return buf;
}

// Runs the compiled items in order. The fields of t must be in range, as the month indexes
// month_names directly. zone is null for a reading without an offset, and then the conversions
// that print a zone fail.
Result<std::string> render(const std::vector<Format::Item>& items, const CivilTime& t, const ZonePart* zone) {
    std::string out;
    for (const auto& item : items) {
        if (item.code.empty()) {
            out += item.literal;
            continue;
        }
        const std::string& code = item.code;
        const char p = item.pad;
        const int wd = weekday(t.year, t.month, t.day);
        // Counted from 0 for the week numbers: %U is (yday0 + 7 - wd) / 7, so days before the
        // first Sunday fall in week 0.
        const int yday0 = detail::day_of_year(t.year, t.month, t.day) - 1;
        const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        if (code == "Y") {
            if (t.year >= 0 && t.year <= 9999)
                number(out, t.year, 4, '0', p);
            else {
                // Years outside 0..9999 get an explicit sign, and the magnitude alone is padded:
                // 12345 gives "+12345" and -5 gives "-0005".
                out += t.year < 0 ? '-' : '+';
                number(out, t.year < 0 ? -t.year : t.year, 4, '0', p);
            }
        } else if (code == "C")
            number(out, detail::floor_div(t.year, 100), 2, '0', p);
        else if (code == "y")
            number(out, t.year - detail::floor_div(t.year, 100) * 100, 2, '0', p);
        else if (code == "m")
            number(out, t.month, 2, '0', p);
        else if (code == "b" || code == "h")
            out += std::string(month_names[t.month - 1]).substr(0, 3);
        else if (code == "B")
            out += month_names[t.month - 1];
        else if (code == "d")
            number(out, t.day, 2, '0', p);
        else if (code == "e")
            number(out, t.day, 2, ' ', p);
        else if (code == "a")
            out += std::string(day_names[wd]).substr(0, 3);
        else if (code == "A")
            out += day_names[wd];
        else if (code == "w")
            number(out, wd, 1, 0, p);
        else if (code == "u")
            number(out, wd == 0 ? 7 : wd, 1, 0, p);
        else if (code == "U")
            number(out, (yday0 + 7 - wd) / 7, 2, '0', p);
        else if (code == "W")
            number(out, (yday0 + 7 - (wd + 6) % 7) / 7, 2, '0', p);
        else if (code == "G")
            number(out, iso_week(t.year, t.month, t.day).year, 4, '0', p);
        else if (code == "g") {
            auto y = iso_week(t.year, t.month, t.day).year;
            // Rounding down keeps the two digits positive: year -1 gives 99.
            number(out, y - detail::floor_div(y, 100) * 100, 2, '0', p);
        } else if (code == "V")
            number(out, iso_week(t.year, t.month, t.day).week, 2, '0', p);
        else if (code == "j")
            number(out, yday0 + 1, 3, '0', p);
        else if (code == "H")
            number(out, t.hour, 2, '0', p);
        else if (code == "k")
            number(out, t.hour, 2, ' ', p);
        else if (code == "I")
            number(out, hour12, 2, '0', p);
        else if (code == "l")
            number(out, hour12, 2, ' ', p);
        else if (code == "P")
            out += t.hour < 12 ? "am" : "pm";
        else if (code == "p")
            out += t.hour < 12 ? "AM" : "PM";
        else if (code == "M")
            number(out, t.minute, 2, '0', p);
        else if (code == "S")
            number(out, t.second, 2, '0', p);
        else if (code == "f")
            out += fraction(t.nanos, 9, false);
        else if (code == ".f") {
            // Shortest of 3, 6 or 9 digits that loses nothing, and no dot at all for zero:
            // 500000000 gives ".500".
            if (t.nanos != 0)
                out += fraction(t.nanos, t.nanos % 1'000'000 == 0 ? 3 : t.nanos % 1'000 == 0 ? 6 : 9, true);
        } else if (code.size() == 3 && code[0] == '.')
            out += fraction(t.nanos, code[1] - '0', true);
        else if (code.size() == 2 && code[1] == 'f')
            out += fraction(t.nanos, code[0] - '0', false);
        else if (code == "s") {
            // The fields are read as UTC first and the offset is then taken off; without a zone
            // they count as UTC.
            Instant i = instant_from_utc(t);
            number(out, i.seconds - (zone ? zone->offset : 0), 1, 0, p);
        } else if (code == "t")
            out += '\t';
        else if (code == "n")
            out += '\n';
        else if (code == "%")
            out += '%';
        else {
            // %Z and the offset forms.
            if (!zone) return err::fail("date format needs a time zone");
            if (code == "Z")
                out += *zone->abbreviation;
            else
                out += offset_form(zone->offset, static_cast<int>(code.size()) - 1);
        }
    }
    return out;
}

}  // namespace

// The whole spec is checked here, but a zone conversion used on a reading without a zone shows up
// only in apply().
Result<Format> Format::compile(std::string_view spec) {
    auto items = std::make_shared<std::vector<Item>>();
    if (auto r = compile_into(spec, *items); !r) return std::unexpected(r.error());
    return Format(std::move(items));
}

std::string Format::apply(const DateTime& t) const {
    ZonePart zone{t.offset, &t.abbreviation};
    // render() fails only for a null zone, and one is passed here, so the result is dereferenced
    // unchecked.
    return *render(*items_, t.civil, &zone);
}

Result<std::string> Format::apply(const CivilTime& t) const { return render(*items_, t, nullptr); }

}  // namespace base::time
