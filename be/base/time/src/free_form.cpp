// The free-form date reader: a fixed list of notations, tried in order, each matching the
// whole text.

#include <array>
#include <charconv>
#include <string>

#include "base/time/time.hpp"
#include "scan.hpp"

namespace base::time {
namespace {

using detail::Scan;

// What a notation found in the text. An empty year, month, day or hour was not written, and
// build() fills it from the current time. minute, second and nanos count only when hour is set.
struct Parts {
    std::optional<std::int64_t> year;
    std::optional<int> month, day;
    std::optional<int> hour;
    int minute = 0, second = 0;
    std::uint32_t nanos = 0;
    std::optional<bool> pm;              // am/pm given
    std::optional<std::int32_t> offset;  // an offset or zone given
};

using Form = std::optional<Parts> (*)(Scan);

constexpr std::array<std::string_view, 12> months = {"january",   "february", "march",    "april",
                                                     "may",       "june",     "july",     "august",
                                                     "september", "october",  "november", "december"};

// A month as its three-letter abbreviation or its full English name, any letter case.
std::optional<int> month_of(std::string_view word) {
    std::string w;
    for (char c : word) w += detail::lower(c);
    for (std::size_t m = 0; m < months.size(); ++m)
        if (w == months[m] || w == months[m].substr(0, 3)) return static_cast<int>(m + 1);
    return std::nullopt;
}

bool month_word(Scan& sc, Parts& p, std::size_t min = 3, std::size_t max = 9) {
    auto word = sc.letters(min, max);
    if (!word) return false;
    auto m = month_of(*word);
    if (!m) return false;
    p.month = *m;
    return true;
}

// Only years written with exactly two digits are widened: 69 becomes 2069 and 70 becomes 1970,
// while 103 stays 103.
std::int64_t widen_year(std::int64_t y, std::size_t digits) {
    if (digits != 2) return y;
    return y < 70 ? 2000 + y : 1900 + y;
}

// n is the count of digits read, so that "24" becomes 2024 but "0024" stays 24.
bool year(Scan& sc, Parts& p, std::size_t min, std::size_t max) {
    std::size_t n = 0;
    auto y = sc.digits(min, max, &n);
    if (!y) return false;
    p.year = widen_year(*y, n);
    return true;
}

bool number(Scan& sc, std::optional<int>& out, std::size_t min, std::size_t max) {
    auto v = sc.digits(min, max);
    if (!v) return false;
    out = static_cast<int>(*v);
    return true;
}

// H..:MM[:SS][.f]
bool clock(Scan& sc, Parts& p, std::size_t hour_min, std::size_t hour_max, bool fraction) {
    if (!number(sc, p.hour, hour_min, hour_max) || !sc.lit(':')) return false;
    auto m = sc.digits(2, 2);
    if (!m) return false;
    p.minute = static_cast<int>(*m);
    Scan save = sc;
    if (sc.lit(':')) {
        auto s = sc.digits(2, 2);
        if (!s) {
            // A colon without two digits after it is given back and the clock ends at the minutes,
            // which leaves the colon for the calling form to accept or refuse.
            sc = save;
            return true;
        }
        p.second = static_cast<int>(*s);
    }
    if (fraction)
        if (auto f = sc.fraction()) p.nanos = *f;
    return true;
}

// [blanks] am|pm|AM|PM, optional.
void ampm(Scan& sc, Parts& p) {
    Scan save = sc;
    sc.opt_spaces();
    for (auto [word, pm] : {std::pair{"am", false}, {"AM", false}, {"pm", true}, {"PM", true}})
        if (sc.lit(word)) {
            p.pm = pm;
            return;
        }
    // The blanks are given back when no marker follows, because zone() may insist on one: in
    // "10:20 UTC" the blank belongs to the zone.
    sc = save;
}

// ±HH, ±HHMM, ±HH:MM, or a zone abbreviation; the whole text.
std::optional<std::int32_t> zone_offset(std::string_view z) {
    if (z.empty()) return std::nullopt;
    if (z[0] == '+' || z[0] == '-') {
        Scan sc{z, 1};
        auto h = sc.fixed(2);
        if (!h) return std::nullopt;
        std::int64_t m = 0;
        if (!sc.done()) {
            // The colon is optional, so "+0530" and "+05:30" both give 5 * 3600 + 30 * 60 = 19800.
            sc.lit(':');
            auto mm = sc.fixed(2);
            if (!mm) return std::nullopt;
            m = *mm;
        }
        // Nothing may follow the minutes, and the offset is limited to 23:59 either way.
        if (!sc.done() || *h > 23 || m > 59) return std::nullopt;
        auto off = static_cast<std::int32_t>(*h * 3600 + m * 60);
        return z[0] == '-' ? -off : off;
    }
    // Each name is a fixed number of hours; whether daylight time was in force on the date plays
    // no part.
    static constexpr std::pair<std::string_view, int> names[] = {
        {"z", 0},    {"ut", 0},   {"utc", 0},  {"gmt", 0},  {"est", -5}, {"edt", -4},
        {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7},
    };
    std::string w;
    for (char c : z) w += detail::lower(c);
    for (auto [name, hours] : names)
        if (w == name) return hours * 3600;
    return std::nullopt;
}

// [blanks] then 3..6 characters of letters, digits, "+", "-", ":" up to the end.
bool zone(Scan& sc, Parts& p, bool blank_required) {
    Scan save = sc;
    if (!sc.spaces() && blank_required) return false;
    auto z = sc.rest();
    if (z.size() < 3 || z.size() > 6) return sc = save, false;
    for (char c : z)
        if (!detail::is_alpha(c) && !detail::is_digit(c) && c != '+' && c != '-' && c != ':') return sc = save, false;
    auto off = zone_offset(z);
    if (!off) return sc = save, false;
    p.offset = *off;
    // The zone takes up the rest of the text, so finish() must see the end.
    sc.i = sc.s.size();
    return true;
}

// Text left over means the notation does not fit. This is what lets hms stand before hms_zone in
// the lists: "10:20 UTC" fails in hms and goes on to hms_zone.
std::optional<Parts> finish(const Scan& sc, const Parts& p) {
    if (!sc.done()) return std::nullopt;
    return p;
}

bool ymd_dash(Scan& sc, Parts& p) {
    return year(sc, p, 4, 4) && sc.lit('-') && number(sc, p.month, 2, 2) && sc.lit('-') && number(sc, p.day, 2, 2);
}

// --- YYYY-MM... ---

std::optional<Parts> ymd_hms_offset(Scan sc) {
    Parts p;
    if (!ymd_dash(sc, p) || !sc.spaces() || !clock(sc, p, 2, 2, true)) return std::nullopt;
    // The offset must touch the clock here, as in "10:20:30+05:30"; ymd_hms_zone takes one after
    // blanks. zone_offset() checks it to its end, so finish() is not needed.
    auto z = sc.rest();
    if (z.size() < 3 || z.size() > 6) return std::nullopt;
    auto off = zone_offset(z);
    if (!off) return std::nullopt;
    p.offset = *off;
    return p;
}

std::optional<Parts> ymd_hms(Scan sc) {
    Parts p;
    // "T" is taken as well as blanks: the form HTML date-time inputs write.
    if (!ymd_dash(sc, p) || !(sc.lit('T') || sc.spaces()) || !clock(sc, p, 2, 2, true)) return std::nullopt;
    ampm(sc, p);
    return finish(sc, p);
}

std::optional<Parts> ymd_hms_zone(Scan sc) {
    Parts p;
    if (!ymd_dash(sc, p) || !sc.spaces() || !clock(sc, p, 2, 2, true) || !zone(sc, p, false)) return std::nullopt;
    return finish(sc, p);
}

std::optional<Parts> ymd(Scan sc) {
    Parts p;
    if (!ymd_dash(sc, p)) return std::nullopt;
    return finish(sc, p);
}

// A date with a zone but no clock; build() takes the time of day from the current time in that
// zone.
std::optional<Parts> ymd_zone(Scan sc) {
    Parts p;
    if (!ymd_dash(sc, p) || !zone(sc, p, false)) return std::nullopt;
    return finish(sc, p);
}

// --- H:MM... ---

std::optional<Parts> hms(Scan sc) {
    Parts p;
    if (!clock(sc, p, 1, 2, false)) return std::nullopt;
    ampm(sc, p);
    return finish(sc, p);
}

std::optional<Parts> hms_zone(Scan sc) {
    Parts p;
    if (!clock(sc, p, 1, 2, false)) return std::nullopt;
    ampm(sc, p);
    if (!zone(sc, p, true)) return std::nullopt;
    return finish(sc, p);
}

// --- YYYY-Mon-DD ---

std::optional<Parts> month_ymd(Scan sc) {
    Parts p;
    if (!year(sc, p, 4, 4) || !sc.lit('-') || !month_word(sc, p) || !sc.lit('-') || !number(sc, p.day, 2, 2))
        return std::nullopt;
    return finish(sc, p);
}

// --- Mon D... ---

bool word_at(Scan& sc) {
    Scan save = sc;
    sc.opt_spaces();
    if (sc.lit("at")) return true;
    sc = save;
    return false;
}

// Reads "May 6 at 10:20", with the year left for build() to fill in.
std::optional<Parts> month_md_hms(Scan sc) {
    Parts p;
    if (!month_word(sc, p, 3, 3) || !sc.spaces() || !number(sc, p.day, 1, 2)) return std::nullopt;
    Scan save = sc;
    if (!word_at(sc)) sc = save;
    if (!sc.spaces() || !clock(sc, p, 1, 2, false)) return std::nullopt;
    ampm(sc, p);
    return finish(sc, p);
}

// Reads "May 6, 2024, 10:20 pm": the comma after the day is required, the one after the year is
// not.
std::optional<Parts> month_mdy_hms(Scan sc) {
    Parts p;
    if (!month_word(sc, p)) return std::nullopt;
    sc.lit('.');
    if (!sc.spaces() || !number(sc, p.day, 1, 2) || !sc.lit(',') || !sc.spaces() || !year(sc, p, 2, 4))
        return std::nullopt;
    sc.lit(',');
    if (!sc.spaces() || !clock(sc, p, 1, 2, false)) return std::nullopt;
    ampm(sc, p);
    return finish(sc, p);
}

// Unlike month_mdy_hms, this one needs four year digits and two hour digits, leaves the comma
// after the day optional, and takes "at" before the clock, as in "May 6, 2024 at 10:20 UTC".
std::optional<Parts> month_mdy_hms_zone(Scan sc) {
    Parts p;
    if (!month_word(sc, p) || !sc.spaces() || !number(sc, p.day, 1, 2)) return std::nullopt;
    sc.lit(',');
    if (!sc.spaces() || !year(sc, p, 4, 4)) return std::nullopt;
    // A comma may follow blanks. Without one the blanks are given back, since the spaces() call
    // before the clock needs them.
    Scan before_comma = sc;
    sc.opt_spaces();
    if (!sc.lit(',')) sc = before_comma;
    Scan save = sc;
    if (!word_at(sc)) sc = save;
    if (!sc.spaces() || !clock(sc, p, 2, 2, false)) return std::nullopt;
    ampm(sc, p);
    if (!zone(sc, p, true)) return std::nullopt;
    return finish(sc, p);
}

std::optional<Parts> month_mdy(Scan sc) {
    Parts p;
    if (!month_word(sc, p)) return std::nullopt;
    sc.lit('.');
    if (!sc.spaces() || !number(sc, p.day, 1, 2) || !sc.lit(',') || !sc.spaces() || !year(sc, p, 2, 4))
        return std::nullopt;
    return finish(sc, p);
}

// --- D Mon ... ---

std::optional<Parts> month_dmy_hms(Scan sc) {
    Parts p;
    if (!number(sc, p.day, 1, 2) || !sc.spaces() || !month_word(sc, p) || !sc.spaces() || !year(sc, p, 2, 4))
        return std::nullopt;
    sc.lit(',');
    if (!sc.spaces() || !clock(sc, p, 1, 2, true)) return std::nullopt;
    return finish(sc, p);
}

std::optional<Parts> month_dmy(Scan sc) {
    Parts p;
    if (!number(sc, p.day, 1, 2) || !sc.spaces() || !month_word(sc, p) || !sc.spaces() || !year(sc, p, 2, 4))
        return std::nullopt;
    return finish(sc, p);
}

// --- M/D/Y and Y/M/D ---

bool slash_mdy_date(Scan& sc, Parts& p) {
    // Month first: "5/6/24" is 6 May 2024.
    return number(sc, p.month, 1, 2) && sc.lit('/') && number(sc, p.day, 1, 2) && sc.lit('/') && year(sc, p, 2, 4);
}

bool slash_ymd_date(Scan& sc, Parts& p) {
    return year(sc, p, 4, 4) && sc.lit('/') && number(sc, p.month, 1, 2) && sc.lit('/') && number(sc, p.day, 1, 2);
}

bool slash_time(Scan& sc, Parts& p) {
    if (!sc.spaces() || !clock(sc, p, 1, 2, true)) return false;
    ampm(sc, p);
    return true;
}

std::optional<Parts> slash_mdy_hms(Scan sc) {
    Parts p;
    if (!slash_mdy_date(sc, p) || !slash_time(sc, p)) return std::nullopt;
    return finish(sc, p);
}

std::optional<Parts> slash_mdy(Scan sc) {
    Parts p;
    if (!slash_mdy_date(sc, p)) return std::nullopt;
    return finish(sc, p);
}

std::optional<Parts> slash_ymd_hms(Scan sc) {
    Parts p;
    if (!slash_ymd_date(sc, p) || !slash_time(sc, p)) return std::nullopt;
    return finish(sc, p);
}

std::optional<Parts> slash_ymd(Scan sc) {
    Parts p;
    if (!slash_ymd_date(sc, p)) return std::nullopt;
    return finish(sc, p);
}

// --- YYMMDD HH:MM:SS ---

std::optional<Parts> mysql_log(Scan sc) {
    // Six digits without separators, each pair read only if the one before it was there: "240506
    // 10:20:30" is 6 May 2024.
    Parts p;
    auto y = sc.fixed(2);
    auto m = y ? sc.fixed(2) : std::nullopt;
    auto d = m ? sc.digits(2, 2) : std::nullopt;
    if (!d || !sc.spaces() || !clock(sc, p, 2, 2, false)) return std::nullopt;
    p.year = widen_year(*y, 2);
    p.month = static_cast<int>(*m);
    p.day = static_cast<int>(*d);
    return finish(sc, p);
}

// --- YYYY年MM月DD日[HH时MM分SS秒] ---

std::optional<Parts> chinese(Scan sc) {
    Parts p;
    if (!year(sc, p, 4, 4) || !sc.lit("年") || !number(sc, p.month, 2, 2) || !sc.lit("月") ||
        !number(sc, p.day, 2, 2) || !sc.lit("日"))
        return std::nullopt;
    // The date may stand alone; once a clock begins, all three of its parts are required.
    if (sc.done()) return p;
    if (!number(sc, p.hour, 2, 2) || !sc.lit("时")) return std::nullopt;
    auto mi = sc.digits(2, 2);
    if (!mi || !sc.lit("分")) return std::nullopt;
    auto s = sc.digits(2, 2);
    if (!s || !sc.lit("秒")) return std::nullopt;
    p.minute = static_cast<int>(*mi);
    p.second = static_cast<int>(*s);
    return finish(sc, p);
}

// --- families ---

bool starts_ymd(std::string_view s) {
    // This check and the ones after it look only at the start of the text and pick which forms are
    // worth trying; the forms still have to match all of it.
    Scan sc{s};
    return sc.digits(4, 4) && sc.lit('-') && sc.digits(2, 2);
}

bool starts_clock(std::string_view s) {
    Scan sc{s};
    return sc.digits(1, 2) && sc.lit(':') && sc.digits(2, 2);
}

bool starts_month_day(std::string_view s) {
    Scan sc{s};
    if (!sc.letters(3, 9)) return false;
    sc.lit('.');
    return sc.spaces() && sc.digits(1, 2);
}

bool starts_day_month(std::string_view s) {
    Scan sc{s};
    return sc.digits(1, 2) && sc.spaces() && sc.letters(3, 9);
}

bool starts_slash_md(std::string_view s) {
    Scan sc{s};
    return sc.digits(1, 2) && sc.lit('/') && sc.digits(1, 2);
}

bool starts_slash_ym(std::string_view s) {
    Scan sc{s};
    return sc.digits(4, 4) && sc.lit('/') && sc.digits(1, 2);
}

// Each form gets a fresh scanner on the whole text, so a failed try leaves no trace on the next.
// The first match wins.
std::optional<Parts> first_of(std::string_view text, std::initializer_list<Form> forms) {
    for (Form f : forms)
        if (auto p = f(Scan{text})) return p;
    return std::nullopt;
}

// Turns parts into an instant. Without a date in the text the day is today in the reference zone:
// for "10:20 +05:30" that is the current day at that offset, not in the caller's zone.
std::optional<Instant> build(const Parts& in, const Zone& zone, Instant now) {
    Parts p = in;
    // Missing parts come from the current reading in the zone of the text.
    const Zone reference = p.offset ? Zone::fixed(*p.offset) : zone;
    auto current = in_zone(now, reference);
    if (!current) return std::nullopt;
    CivilTime t;
    t.year = p.year.value_or(current->civil.year);
    t.month = p.month.value_or(current->civil.month);
    t.day = p.day.value_or(current->civil.day);
    // With an hour in the text, unwritten seconds are zero; without one the whole current time of
    // day is copied, so "2024-05-06" keeps the clock of now.
    if (p.hour) {
        int h = *p.hour;
        if (p.pm) {
            // With am or pm the hour must be 1..12; 12 am becomes 0, 12 pm stays 12 and 3 pm
            // becomes 15.
            if (h < 1 || h > 12) return std::nullopt;
            h = h % 12 + (*p.pm ? 12 : 0);
        }
        t.hour = h;
        t.minute = p.minute;
        t.second = p.second;
        t.nanos = p.nanos;
    } else {
        t.hour = current->civil.hour;
        t.minute = current->civil.minute;
        t.second = current->civil.second;
        t.nanos = current->civil.nanos;
    }
    // is_valid() accepts second 60, which instant_from_utc() would turn into the next minute, so
    // it is refused here. A date completed from the current year can fail too, such as 29 February
    // when that is not a leap year.
    if (!is_valid(t) || t.second == 60) return std::nullopt;
    if (p.offset) {
        Instant i = instant_from_utc(t);
        i.seconds -= *p.offset;
        return i;
    }
    return zone.resolve(t);
}

// A bare run of digits, whose length gives the unit: 10 for seconds, 13 for milliseconds, 16 for
// microseconds, 19 for nanoseconds. Other lengths are refused. 1700000000123 gives second
// 1700000000 and 123 * 1000000 nanoseconds.
std::optional<Instant> unix_stamp(std::string_view s) {
    if (s.size() < 10 || s.size() > 19) return std::nullopt;
    for (char c : s)
        if (!detail::is_digit(c)) return std::nullopt;
    // Nineteen digits may pass what a 64-bit count holds: no time stamp then.
    std::int64_t v = 0;
    if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return std::nullopt;
    switch (s.size()) {
        case 10: return Instant{v, 0};
        case 13: return Instant{v / 1000, static_cast<std::uint32_t>(v % 1000 * 1'000'000)};
        case 16: return Instant{v / 1'000'000, static_cast<std::uint32_t>(v % 1'000'000 * 1000)};
        case 19: return Instant{v / 1'000'000'000, static_cast<std::uint32_t>(v % 1'000'000'000)};
        default: return std::nullopt;
    }
}

// RFC 2822: [day-name ","] D Mon Y HH:MM[:SS] zone, with blanks between and around.
std::optional<Instant> rfc2822(std::string_view s) {
    Scan sc{s};
    Parts p;
    sc.opt_spaces();
    Scan save = sc;
    // Three letters that are no day name end the attempt, so "May 6, 2024" goes on to the other
    // notations. The name is only recognised; the date comes from the numbers.
    if (auto day = sc.letters(3, 3)) {
        static constexpr std::string_view days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
        std::string d;
        for (char c : *day) d += detail::lower(c);
        bool known = false;
        for (auto n : days) known = known || d == n;
        sc.opt_spaces();
        if (!known || !sc.lit(',')) return std::nullopt;
        sc.opt_spaces();
    } else {
        sc = save;
    }
    std::size_t n = 0;
    if (!number(sc, p.day, 1, 2) || !sc.spaces() || !month_word(sc, p, 3, 3) || !sc.spaces()) return std::nullopt;
    auto y = sc.digits(2, 9, &n);
    if (!y) return std::nullopt;
    // The split for two digits is at 50 here, not 70 as in widen_year(): 49 is 2049 and 50 is
    // 1950. Three digits count from 1900, so 103 is 2003; longer years stand as written.
    p.year = n == 2 ? (*y < 50 ? 2000 + *y : 1900 + *y) : n == 3 ? 1900 + *y : *y;
    if (!sc.spaces() || !number(sc, p.hour, 2, 2) || !sc.lit(':')) return std::nullopt;
    auto mi = sc.digits(2, 2);
    if (!mi) return std::nullopt;
    p.minute = static_cast<int>(*mi);
    if (sc.lit(':')) {
        auto sec = sc.digits(2, 2);
        if (!sec) return std::nullopt;
        p.second = static_cast<int>(*sec);
    }
    if (!sc.spaces()) return std::nullopt;
    // The zone is the run up to the next blank, so trailing blanks are allowed.
    std::size_t z0 = sc.i;
    while (!sc.done() && !detail::is_space(sc.peek())) ++sc.i;
    auto z = s.substr(z0, sc.i - z0);
    sc.opt_spaces();
    // The zone is not optional: blanks after the time without one end nothing.
    if (!sc.done() || z.empty()) return std::nullopt;
    std::optional<std::int32_t> off;
    if ((z[0] == '+' || z[0] == '-') && z.size() == 5)
        off = zone_offset(z);
    else if (z.size() == 1 && detail::is_alpha(z[0]))
        off = 0;  // military zones read as UTC
    else if (z[0] != '+' && z[0] != '-')
        off = zone_offset(z);
    if (!off) return std::nullopt;
    p.offset = *off;
    // Date and hour are all set by now, so the current time is not needed to fill a gap and a
    // default Instant will do.
    return build(p, Zone::utc(), Instant{});
}

}  // namespace

// Tries each family of notations in turn. A family whose start does not fit is skipped, and one
// that fails does not end the search, so later families still get their chance. The result is
// empty if none fits.
std::optional<Instant> parse_free_form(std::string_view text, const Zone& zone, Instant now) {
    if (text.size() > 256) return std::nullopt;
    if (auto t = unix_stamp(text)) return t;
    if (auto t = rfc2822(text)) return t;
    // Parts that match a form but make no valid time give nothing here, and the search moves on to
    // the next family, not to the next form.
    auto read = [&](std::optional<Parts> p) -> std::optional<Instant> {
        if (!p) return std::nullopt;
        return build(*p, zone, now);
    };
    auto slash_families = [&](std::string_view s) -> std::optional<Instant> {
        if (starts_slash_md(s))
            if (auto t = read(first_of(s, {slash_mdy_hms, slash_mdy}))) return t;
        if (starts_slash_ym(s))
            if (auto t = read(first_of(s, {slash_ymd_hms, slash_ymd}))) return t;
        return std::nullopt;
    };
    if (starts_ymd(text)) {
        // An RFC 3339 text carries its own offset, so neither zone nor now takes part.
        if (auto r = parse_rfc3339(text)) return r->instant();
        if (auto t = read(first_of(text, {ymd_hms_offset, ymd_hms, ymd_hms_zone, ymd, ymd_zone}))) return t;
    }
    if (starts_clock(text))
        if (auto t = read(first_of(text, {hms, hms_zone}))) return t;
    // Tried without a starting check: starts_ymd() wants digits for the month and would not let
    // "2024-May-06" through.
    if (auto t = read(month_ymd(Scan{text}))) return t;
    if (starts_month_day(text))
        if (auto t = read(first_of(text, {month_md_hms, month_mdy_hms, month_mdy_hms_zone, month_mdy}))) return t;
    if (starts_day_month(text))
        if (auto t = read(first_of(text, {month_dmy_hms, month_dmy}))) return t;
    // The text as written goes first, because the swap below turns each dot into a slash, that of
    // a fraction as well.
    if (auto t = slash_families(text)) return t;
    // Dotted dates read as the slashed ones (month first, then year first).
    if (text.find('.') != std::string_view::npos) {
        std::string slashed(text);
        for (char& c : slashed)
            if (c == '.') c = '/';
        if (auto t = slash_families(slashed)) return t;
    }
    if (auto t = read(mysql_log(Scan{text}))) return t;
    return read(chinese(Scan{text}));
}

std::optional<Instant> parse_free_form(std::string_view text, const Zone& zone) {
    // The clock is read once, so one moment fills the gaps in whichever form matches.
    return parse_free_form(text, zone, now());
}

}  // namespace base::time
