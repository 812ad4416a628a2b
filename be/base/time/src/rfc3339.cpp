/*
 * Reads and writes RFC 3339 text and its plain date and date-time relatives. The parsers move one
 * Scan cursor from left to right through shared date and time helpers, which store fields as they
 * go, so after a failure the CivilTime may be half filled and is dropped. The helpers check only
 * digit counts and separators; the calendar ranges wait for is_valid, once done() has shown that
 * no text is left over.
 */
#include <cstdio>

#include "base/time/time.hpp"
#include "scan.hpp"

namespace base::time {
namespace {

using detail::Scan;

bool date_part(Scan& sc, CivilTime& t) {
    // digits() is greedy and fails on a longer run, so "20240-01-02" is refused at its fifth digit
    // instead of being read as 2024.
    auto y = sc.digits(4, 4);
    if (!y || !sc.lit('-')) return false;
    auto m = sc.digits(2, 2);
    if (!m || !sc.lit('-')) return false;
    auto d = sc.digits(2, 2);
    if (!d) return false;
    t.year = *y;
    t.month = static_cast<int>(*m);
    t.day = static_cast<int>(*d);
    return true;
}

bool time_part(Scan& sc, CivilTime& t, bool seconds_required) {
    auto h = sc.digits(2, 2);
    if (!h || !sc.lit(':')) return false;
    auto mi = sc.digits(2, 2);
    if (!mi) return false;
    t.hour = static_cast<int>(*h);
    t.minute = static_cast<int>(*mi);
    // Seconds may be missing only when the caller allows it, and a fraction is looked for only
    // after seconds.
    if (sc.lit(':')) {
        auto s = sc.digits(2, 2);
        if (!s) return false;
        t.second = static_cast<int>(*s);
        // A "." without digits is no fraction: the cursor stays on it, and the callers then refuse
        // the text.
        if (auto f = sc.fraction()) t.nanos = *f;
    } else if (seconds_required) {
        return false;
    }
    return true;
}

bool date_time_separator(Scan& sc) { return sc.lit('T') || sc.lit('t') || sc.lit(' '); }

std::string fraction_text(std::uint32_t nanos, Fraction f) {
    int digits = 0;
    switch (f) {
        case Fraction::None: return {};
        case Fraction::Millis: digits = 3; break;
        case Fraction::Micros: digits = 6; break;
        case Fraction::Nanos: digits = 9; break;
        case Fraction::Shortest:
            if (nanos == 0) return {};
            // The shortest of 3, 6 or 9 digits that loses nothing: 250'000'000 takes 3,
            // 250'500'000 takes 6, 1 takes 9.
            digits = nanos % 1'000'000 == 0 ? 3 : nanos % 1'000 == 0 ? 6 : 9;
            break;
    }
    char buf[16];
    // All nine digits are written and the tail is cut off, so a shorter fraction truncates and
    // never rounds up into the seconds: 999'999'999 as Millis is ".999".
    std::snprintf(buf, sizeof buf, ".%09u", nanos);
    return std::string(buf, static_cast<std::size_t>(1 + digits));
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
    Scan sc{text};
    DateTime out;
    bool ok = date_part(sc, out.civil) && date_time_separator(sc) && time_part(sc, out.civil, true);
    if (ok) {
        if (sc.lit('Z') || sc.lit('z')) {
            out.offset = 0;
        } else if (char sign = sc.peek(); sign == '+' || sign == '-') {
            sc.lit(sign);
            auto oh = sc.digits(2, 2);
            auto om = oh && sc.lit(':') ? sc.digits(2, 2) : std::nullopt;
            ok = oh && om && *oh <= 23 && *om <= 59;
            // "-05:30" gives (5 * 3600 + 30 * 60) * -1 = -19800.
            if (ok) out.offset = static_cast<std::int32_t>((*oh * 3600 + *om * 60) * (sign == '-' ? -1 : 1));
        } else {
            ok = false;
        }
    }
    if (!ok || !sc.done() || !is_valid(out.civil)) return err::fail("invalid RFC 3339 date-time: " + std::string(text));
    out.abbreviation = offset_text(out.offset);
    return out;
}

std::string format_rfc3339(const DateTime& t, Rfc3339Style style) {
    const CivilTime& c = t.civil;
    char buf[64];
    // Other years carry a sign, which counts towards the width of five: 12345 becomes "+12345" and
    // -5 becomes "-0005".
    if (c.year >= 0 && c.year <= 9999)
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(c.year), c.month,
                      c.day, c.hour, c.minute, c.second);
    else
        std::snprintf(buf, sizeof buf, "%+05lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(c.year), c.month,
                      c.day, c.hour, c.minute, c.second);
    std::string out = buf;
    out += fraction_text(c.nanos, style.fraction);
    out += style.utc_as_z && t.offset == 0 ? std::string("Z") : offset_text(t.offset);
    return out;
}

Result<CivilTime> parse_civil_date_time(std::string_view text) {
    Scan sc{text};
    CivilTime t;
    // An offset after the time is left unread, so done() refuses it here.
    if (!date_part(sc, t) || !date_time_separator(sc) || !time_part(sc, t, false) || !sc.done() || !is_valid(t))
        return err::fail("invalid date-time: " + std::string(text));
    return t;
}

Result<CivilTime> parse_date(std::string_view text) {
    Scan sc{text};
    CivilTime t;
    if (!date_part(sc, t) || !sc.done() || !is_valid(t)) return err::fail("invalid date: " + std::string(text));
    return t;
}

}  // namespace base::time
