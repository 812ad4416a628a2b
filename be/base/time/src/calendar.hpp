/*
 * Converts between calendar dates and day counts from 1970-01-01, with the leap-year rule and a
 * division that rounds down. The two conversions are inverses and share one trick: years run from
 * March, so the leap day falls at the end and the month lengths follow one formula.
 */
#pragma once
// Proleptic Gregorian day arithmetic.

#include <cstdint>

namespace base::time::detail {

inline bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline int days_in_month(std::int64_t y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01.
inline std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    // Rounds down for negative years too, so yoe stays in 0..399; 1970-01-01 gives era 4, yoe 369,
    // doe 135080.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Ymd {
    std::int64_t year;
    int month;
    int day;
};

inline Ymd civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

// 1-based day of the year.
inline int day_of_year(std::int64_t y, int m, int d) {
    return static_cast<int>(days_from_civil(y, m, d) - days_from_civil(y, 1, 1)) + 1;
}

// Plain / rounds towards zero: floor_div(-1, 86400) is -1, not 0.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace base::time::detail
