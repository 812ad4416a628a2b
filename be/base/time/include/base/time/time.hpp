#pragma once
// Instants, calendar readings, time zones of the system tz database, RFC 3339 and
// strftime-style formatting, and a reader for the free-form dates people write.

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/err/error.hpp"

namespace base::time {

// A point in time: whole seconds since 1970-01-01T00:00:00Z and nanoseconds into that second.
struct Instant {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;  // 0 ..< 1'000'000'000

    friend auto operator<=>(const Instant&, const Instant&) = default;
};

// The system clock.
Instant now();

// A proleptic Gregorian date and clock reading, without a zone.
struct CivilTime {
    std::int64_t year = 1970;
    int month = 1;   // 1 ..= 12
    int day = 1;     // 1 ..= days in month
    int hour = 0;    // 0 ..= 23
    int minute = 0;  // 0 ..= 59
    int second = 0;  // 0 ..= 59 (60 is accepted by the readers and kept for formatting)
    std::uint32_t nanos = 0;

    friend auto operator<=>(const CivilTime&, const CivilTime&) = default;
};

// Years the calendar functions support; instants outside are refused.
inline constexpr std::int64_t min_year = -262143;
inline constexpr std::int64_t max_year = 262142;

bool is_valid(const CivilTime& t);
// The UTC reading of an instant; nothing outside the supported years.
std::optional<CivilTime> civil_utc(Instant t);
// The instant of a UTC reading (a second of 60 counts as the next minute's 0).
Instant instant_from_utc(const CivilTime& t);
// 0 = Sunday .. 6 = Saturday.
int weekday(std::int64_t year, int month, int day);

// A time zone: UTC, a fixed offset, the process's local zone or a named zone of the tz database.
class Zone {
public:
    static Zone utc();
    static Zone local();
    // Seconds east of UTC, within ±24 hours.
    static Zone fixed(std::int32_t offset_seconds);
    // An IANA name ("Europe/Paris", "UTC", "Asia/Chongqing") listed in the system's tz database;
    // matched exactly. Anything else fails with "unknown time zone `{}`".
    static Result<Zone> named(std::string_view name);

    // "UTC", "+08:00" for fixed offsets, the IANA name, or the local zone's name.
    const std::string& name() const;
    std::int32_t offset_at(Instant t) const;
    // The zone's abbreviation at that instant ("CEST", "+08"; "UTC"; "+08:00" for fixed offsets).
    std::string abbreviation_at(Instant t) const;
    // The instant of a local reading. A reading that occurs twice takes the earlier instant;
    // one skipped by a transition is read with the offset before it (landing after the gap).
    Instant resolve(const CivilTime& local) const;

    struct Impl;

private:
    explicit Zone(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

// A reading together with the offset in force and the zone's abbreviation.
struct DateTime {
    CivilTime civil;
    std::int32_t offset = 0;   // seconds east of UTC
    std::string abbreviation;  // for %Z

    Instant instant() const;
};

// The reading of an instant in a zone, or with a fixed offset; nothing outside the supported years.
std::optional<DateTime> in_zone(Instant t, const Zone& zone);
std::optional<DateTime> with_offset(Instant t, std::int32_t offset_seconds);

// "+08:00", "-05:30", "+00:00".
std::string offset_text(std::int32_t offset_seconds);

// RFC 3339: YYYY-MM-DD, "T" (or "t" or a blank), hh:mm:ss, optionally "." and digits, then
// "Z" (or "z") or ±hh:mm. Fails with "invalid RFC 3339 date-time: {}".
Result<DateTime> parse_rfc3339(std::string_view text);

enum class Fraction {
    Shortest,  // none when zero, else 3, 6 or 9 digits, whichever is exact
    None,      // whole seconds
    Millis,
    Micros,
    Nanos,
};

struct Rfc3339Style {
    Fraction fraction = Fraction::Shortest;
    bool utc_as_z = false;  // "Z" instead of "+00:00" for a zero offset
};

std::string format_rfc3339(const DateTime& t, Rfc3339Style style = {});

// A reading without offset: YYYY-MM-DD, "T" or a blank, hh:mm[:ss[.digits]].
Result<CivilTime> parse_civil_date_time(std::string_view text);
// A date alone: YYYY-MM-DD, nothing before or after.
Result<CivilTime> parse_date(std::string_view text);

// A compiled strftime-style format: %Y %C %y %m %b %h %B %d %e %a %A %w %u %U %W %G %g %V %j
// %D %x %F %v %H %k %I %l %P %p %M %S %f %.f %.3f %.6f %.9f %3f %6f %9f %R %T %X %r %Z %z %:z
// %::z %:::z %c %+ %s %t %n %%, with the padding flags "-" (none), "_" (blanks) and "0"
// (zeros) on numeric conversions; names are English.
class Format {
public:
    // Fails with "invalid conversion `{}` in date format" for an unknown conversion or a lone "%".
    static Result<Format> compile(std::string_view spec);

    std::string apply(const DateTime& t) const;
    // A reading without zone (read as UTC by %s): a format needing a zone (%Z, %z and the like,
    // %+) fails with "date format needs a time zone".
    Result<std::string> apply(const CivilTime& t) const;

    struct Item;

private:
    explicit Format(std::shared_ptr<const std::vector<Item>> items) : items_(std::move(items)) {}
    std::shared_ptr<const std::vector<Item>> items_;
};

// Reads the date and date-time notations people write (front matter and the like), trying
// in order: Unix time stamps of 10, 13, 16 or 19 digits (seconds, milli-, micro-, nanoseconds);
// RFC 2822; forms beginning YYYY-MM (RFC 3339; "YYYY-MM-DD HH:MM[:SS][.f]" followed directly by an
// offset, by am/pm (also with "T" for the blank), by a zone, or alone; "YYYY-MM-DD" with or
// without a zone); clock times
// "H:MM[:SS][am/pm][ zone]" (today); "YYYY-Mon-DD"; month-name-first forms ("May 6 at 9:24 PM",
// "May 8, 2009 5:57:51 PM", "May 02, 2021 15:51 UTC", "oct. 7, 1970"); day-first forms
// ("12 Feb 2006, 19:17", "7 oct 70"); "M/D/YY[YY][ time]"; "YYYY/M/D[ time]"; dotted dates
// ("03.31.2014", "2014.03.30"); "YYMMDD HH:MM:SS"; "YYYY年MM月DD日[HH时MM分SS秒]".
// A text without an offset is read in `zone`; missing parts come from `now` in that zone
// (the time of day for a date alone, the date for a clock time, the year for "May 6 ...").
// Two-digit years: 70..99 are 19xx, 00..69 are 20xx. Zones: ±HH[:MM], Z, UT, UTC, GMT and
// the North American EST, EDT, CST, CDT, MST, MDT, PST, PDT.
std::optional<Instant> parse_free_form(std::string_view text, const Zone& zone, Instant now);
std::optional<Instant> parse_free_form(std::string_view text, const Zone& zone);

}  // namespace base::time
