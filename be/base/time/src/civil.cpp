/*
 * Turns instants, which are whole seconds plus nanoseconds, into civil date and time readings and
 * back. The seconds are split into days and a rest, and the day arithmetic does the calendar part.
 * A reading with an offset holds local fields, so with_offset adds the offset before splitting and
 * instant() takes it off again.
 */
#include <chrono>
#include <cstdio>

#include "base/time/time.hpp"
#include "calendar.hpp"

namespace base::time {

using detail::days_from_civil;

Instant now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // Rounds down so the nanosecond part stays in 0..999999999 before 1970 too.
    auto secs = detail::floor_div(ns, 1'000'000'000);
    return Instant{secs, static_cast<std::uint32_t>(ns - secs * 1'000'000'000)};
}

// Second 60 is accepted for leap seconds; instant_from_utc then yields the next minute's second 0.
bool is_valid(const CivilTime& t) {
    return t.year >= min_year && t.year <= max_year && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= detail::days_in_month(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 60 && t.nanos < 1'000'000'000;
}

std::optional<CivilTime> civil_utc(Instant t) {
    static const std::int64_t lowest = days_from_civil(min_year, 1, 1) * 86400;
    static const std::int64_t highest = days_from_civil(max_year, 12, 31) * 86400 + 86399;
    // Checked first, so the day arithmetic stays within min_year..max_year.
    if (t.seconds < lowest || t.seconds > highest) return std::nullopt;
    std::int64_t days = detail::floor_div(t.seconds, 86400);
    // For second -1, days is -1 and rest 86399, which reads 23:59:59.
    std::int64_t rest = t.seconds - days * 86400;
    auto ymd = detail::civil_from_days(days);
    return CivilTime{ymd.year,
                     ymd.month,
                     ymd.day,
                     static_cast<int>(rest / 3600),
                     static_cast<int>(rest / 60 % 60),
                     static_cast<int>(rest % 60),
                     t.nanos};
}

Instant instant_from_utc(const CivilTime& t) {
    std::int64_t secs = days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return Instant{secs, t.nanos};
}

int weekday(std::int64_t year, int month, int day) {
    std::int64_t days = days_from_civil(year, month, day);
    // The remainder can be -6..6, so 7 is added before the shift to Sunday = 0.
    return static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
}

Instant DateTime::instant() const {
    Instant local = instant_from_utc(civil);
    local.seconds -= offset;
    return local;
}

std::optional<DateTime> with_offset(Instant t, std::int32_t offset_seconds) {
    auto civil = civil_utc(Instant{t.seconds + offset_seconds, t.nanos});
    if (!civil) return std::nullopt;
    return DateTime{*civil, offset_seconds, offset_text(offset_seconds)};
}

std::string offset_text(std::int32_t offset_seconds) {
    char sign = offset_seconds < 0 ? '-' : '+';
    // The sign is held apart, so -1800 gives "-00:30".
    std::int32_t a = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, a / 3600, a / 60 % 60);
    return buf;
}

}  // namespace base::time
