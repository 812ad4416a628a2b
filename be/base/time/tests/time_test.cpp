/*
 * Exercises the time library through its public calls, from civil conversion and zones to RFC
 * 3339, format strings and free-form text. Most tests walk a table and stream the input into the
 * failure message, so that a failing row can be told from its neighbours. Expected instants are
 * Unix seconds. The free-form tests pass a fixed "now" to keep their results repeatable, and only
 * the last test reads the clock. The named zones come from the tz database of the machine that
 * runs the tests.
 */
#include "base/time/time.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace base::time;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A missing zone is
// reported, and the test goes on with UTC rather than dereferencing an empty result.
Zone zone(const char* name) {
    auto z = Zone::named(name);
    EXPECT_TRUE(z.has_value()) << name;
    return z ? *z : Zone::utc();
}

// Compiles and applies in one step; a spec that does not compile is reported and yields an empty
// string.
std::string fmt(std::string_view spec, const DateTime& t) {
    auto f = Format::compile(spec);
    EXPECT_TRUE(f.has_value()) << spec;
    return f ? f->apply(t) : std::string();
}

TEST(TimeCivil, RoundTripsThroughUtc) {
    // The edges covered are the last second of a day, the second before the epoch, the leap day of
    // 2000, the start of 2100 and the start of year 1.
    for (std::int64_t s : {0LL, 86399LL, -1LL, 951782400LL, 4102444800LL, -62135596800LL}) {
        auto c = civil_utc(Instant{s, 5});
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(instant_from_utc(*c), (Instant{s, 5}));
    }
    EXPECT_EQ(*civil_utc(Instant{951782400, 0}), (CivilTime{2000, 2, 29, 0, 0, 0, 0}));
    // Negative seconds must round down to the day before; rounding towards zero would put -1 on
    // 1970-01-01.
    EXPECT_EQ(*civil_utc(Instant{-1, 0}), (CivilTime{1969, 12, 31, 23, 59, 59, 0}));
    EXPECT_FALSE(civil_utc(Instant{INT64_MAX, 0}).has_value());
    // The count has Monday as 1: the epoch was a Thursday, and 2024-05-01 a Wednesday.
    EXPECT_EQ(weekday(1970, 1, 1), 4);
    EXPECT_EQ(weekday(2024, 5, 1), 3);
}

TEST(TimeZones, NamesAreCheckedAgainstTheDatabase) {
    EXPECT_TRUE(Zone::named("Europe/Paris").has_value());
    EXPECT_TRUE(Zone::named("UTC").has_value());
    // An alias of Asia/Shanghai in the tz database, so link names have to be accepted too.
    EXPECT_TRUE(Zone::named("Asia/Chongqing").has_value());
    // Covers an unlisted name, an empty one, paths that climb or start at the root, wrong case and
    // an empty part. The last two are names of files that sit beside the zones but are no zones.
    for (const char* bad : {"Mars/Olympus", "", "../../etc/passwd", "/etc/localtime", "Europe/../UTC", "europe/paris",
                            "Europe//Paris", "zone.tab", "tzdata.zi"}) {
        auto z = Zone::named(bad);
        ASSERT_FALSE(z.has_value()) << bad;
        EXPECT_EQ(z.error().message(), std::string("unknown time zone `") + bad + "`");
    }
}

TEST(TimeZones, OffsetsAbbreviationsAndResolution) {
    Zone paris = zone("Europe/Paris");
    Instant summer{1719835200, 0};  // 2024-07-01T12:00:00Z
    Instant winter{1704110400, 0};  // 2024-01-01T12:00:00Z
    EXPECT_EQ(paris.offset_at(summer), 7200);
    EXPECT_EQ(paris.offset_at(winter), 3600);
    EXPECT_EQ(paris.abbreviation_at(summer), "CEST");
    EXPECT_EQ(Zone::fixed(8 * 3600).name(), "+08:00");
    EXPECT_EQ(Zone::utc().abbreviation_at(summer), "UTC");
    // 14:00 at the summer offset of +02:00 is 12:00 UTC.
    EXPECT_EQ(paris.resolve(CivilTime{2024, 7, 1, 14, 0, 0, 0}), summer);
    // 02:30 happens twice on 2024-10-27: the earlier instant (still +02:00).
    EXPECT_EQ(paris.resolve(CivilTime{2024, 10, 27, 2, 30, 0, 0}).seconds, 1729989000);
    // 02:30 on 2024-03-31 does not exist: read with the offset before the gap.
    EXPECT_EQ(paris.resolve(CivilTime{2024, 3, 31, 2, 30, 0, 0}).seconds, 1711848600);
    // The epoch is already 08:00 in Shanghai, and the local date stays the same.
    auto shanghai = in_zone(Instant{0, 0}, zone("Asia/Shanghai"));
    ASSERT_TRUE(shanghai.has_value());
    EXPECT_EQ(fmt("%Y-%m-%d %H:%M", *shanghai), "1970-01-01 08:00");
}

// The expected seconds are in UTC, so a negative offset adds to them: 03:04:05-05:30 is 19800
// seconds later than 03:04:05Z. Digits after the ninth of the fraction are cut off, not rounded.
TEST(TimeRfc3339, ParsesTheCommonForms) {
    struct Case {
        const char* text;
        std::int64_t seconds;
        std::uint32_t nanos;
        std::int32_t offset;
    } cases[] = {
        {"2019-09-19T13:18:48.731+02:00", 1568891928, 731'000'000, 7200},
        {"2024-01-02T03:04:05Z", 1704164645, 0, 0},
        {"2024-01-02t03:04:05z", 1704164645, 0, 0},
        {"2024-01-02 03:04:05-05:30", 1704184445, 0, -19800},
        {"2024-01-02T03:04:05.123456789123+00:00", 1704164645, 123456789, 0},
    };
    for (const auto& c : cases) {
        auto t = parse_rfc3339(c.text);
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_EQ(t->instant(), (Instant{c.seconds, c.nanos})) << c.text;
        EXPECT_EQ(t->offset, c.offset) << c.text;
    }
    // In turn: no offset, no time, no seconds, month 13, 30 February, an offset without its colon,
    // text after the end, and no date at all.
    for (const char* bad :
         {"2019-09-19T13:18:48", "2019-09-19", "2019-09-19T13:18Z", "2019-13-19T13:18:48Z", "2019-02-30T13:18:48Z",
          "2019-09-19T13:18:48+0200", "2019-09-19T13:18:48Z trailing", "Tuesday"}) {
        auto t = parse_rfc3339(bad);
        ASSERT_FALSE(t.has_value()) << bad;
        EXPECT_EQ(t.error().message(), std::string("invalid RFC 3339 date-time: ") + bad);
    }
}

TEST(TimeRfc3339, WritesFractionsAndOffsets) {
    // Dereferences without a check, so it suits only instants that with_offset can represent.
    auto at = [](std::int64_t s, std::uint32_t ns, std::int32_t off) { return *with_offset(Instant{s, ns}, off); };
    // Without a style, the fraction is the shortest exact one and a zero offset is written
    // "+00:00".
    EXPECT_EQ(format_rfc3339(at(1714555815, 250'000'000, 8 * 3600)), "2024-05-01T17:30:15.250+08:00");
    EXPECT_EQ(format_rfc3339(at(1714555815, 250'500'000, 0)), "2024-05-01T09:30:15.250500+00:00");
    EXPECT_EQ(format_rfc3339(at(1714555815, 1, 0)), "2024-05-01T09:30:15.000000001+00:00");
    EXPECT_EQ(format_rfc3339(at(0, 0, 0)), "1970-01-01T00:00:00+00:00");
    // The fraction is dropped, not rounded: rounding 0.999999999 up would show 23:00:01.
    EXPECT_EQ(format_rfc3339(at(0, 999'999'999, -3600), {Fraction::None}), "1969-12-31T23:00:00-01:00");
    // A fixed width keeps leading zeros: 5'000'000 ns is ".005". The second style field turns the
    // zero offset into "Z".
    EXPECT_EQ(format_rfc3339(at(0, 5'000'000, 0), {Fraction::Millis, true}), "1970-01-01T00:00:00.005Z");
}

TEST(TimeRfc3339, PlainReadings) {
    EXPECT_EQ(*parse_civil_date_time("2019-09-19T13:18:48"), (CivilTime{2019, 9, 19, 13, 18, 48, 0}));
    EXPECT_EQ(*parse_civil_date_time("2019-09-19T13:18:48.5"), (CivilTime{2019, 9, 19, 13, 18, 48, 500'000'000}));
    EXPECT_EQ(*parse_date("2019-09-19"), (CivilTime{2019, 9, 19, 0, 0, 0, 0}));
    // parse_date takes nothing after the day, not even a valid time.
    EXPECT_FALSE(parse_date("2019-09-19 13:18").has_value());
    EXPECT_FALSE(parse_date("2019-09-31").has_value());
    // A reading without a zone has nowhere to keep an offset, so the text is refused rather than
    // stripped of it.
    EXPECT_FALSE(parse_civil_date_time("2019-09-19T13:18:48+02:00").has_value());
}

TEST(TimeFormat, Conversions) {
    // 2001-07-08T00:34:59.026490708+09:30, a Sunday.
    DateTime t{CivilTime{2001, 7, 8, 0, 34, 59, 26490708}, 34200, "ACST"};
    // The nanoseconds 26490708 have eight digits, so the nine-digit forms start with a zero, and
    // the shorter ones cut: ".026490". Day 189 is 181 days to the end of June plus 8. "%s" takes
    // the offset off again, 34200 seconds before the same reading in UTC.
    struct Case {
        const char* spec;
        const char* want;
    } cases[] = {
        {"%Y-%m-%d", "2001-07-08"},
        {"%C %y %b %h %B", "20 01 Jul Jul July"},
        {"%d|%e|%-d|%_m|%0e", "08| 8|8| 7|08"},
        {"%a %A %w %u", "Sun Sunday 0 7"},
        {"%U %W %G %g %V %j", "27 27 2001 01 27 189"},
        {"%D %x %F %v", "07/08/01 07/08/01 2001-07-08  8-Jul-2001"},
        {"%H %k %I %l %P %p", "00  0 12 12 am AM"},
        {"%M %S %f", "34 59 026490708"},
        {"%.f %.3f %.6f %.9f %3f %6f %9f", ".026490708 .026 .026490 .026490708 026 026490 026490708"},
        {"%R %T %X %r", "00:34 00:34:59 00:34:59 12:34:59 AM"},
        {"%Z %z %:z %::z %:::z", "ACST +0930 +09:30 +09:30:00 +09"},
        {"%c", "Sun Jul  8 00:34:59 2001"},
        {"%+", "2001-07-08T00:34:59.026490708+09:30"},
        {"%s", "994518299"},
        {"%t%n%%", "\t\n%"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt(c.spec, t), c.want) << c.spec;
    // 1 January 2021 was a Friday, which ISO 8601 counts in week 53 of 2020; "%G" therefore
    // differs from the calendar year.
    DateTime year_edge{CivilTime{2021, 1, 1, 13, 0, 0, 0}, 0, "UTC"};
    EXPECT_EQ(fmt("%G-W%V-%u %I%P", year_edge), "2020-W53-5 01pm");
    // Years past four digits carry a sign.
    DateTime far{CivilTime{12345, 1, 1, 0, 0, 0, 0}, 0, "UTC"};
    EXPECT_EQ(fmt("%Y", far), "+12345");
}

TEST(TimeFormat, RejectsUnknownConversions) {
    // The message shows the conversion only up to the character where reading stopped: "%#z" is
    // reported as "%#", and "%::::z" ends at the fourth colon, as three are the most allowed. A
    // lone "%" at the end is reported as itself.
    for (auto [spec, shown] : {std::pair{"%Y-%", "%"},
                               {"%Q", "%Q"},
                               {"%-", "%-"},
                               {"%#z", "%#"},
                               {"%.2f", "%.2"},
                               {"%4f", "%4"},
                               {"%::::z", "%::::"},
                               {"%E", "%E"}}) {
        auto f = Format::compile(spec);
        ASSERT_FALSE(f.has_value()) << spec;
        EXPECT_EQ(f.error().message(), std::string("invalid conversion `") + shown + "` in date format") << spec;
    }
}

TEST(TimeFormat, PlainReadingsHaveNoZone) {
    auto f = Format::compile("%Y-%m-%d %H:%M %s");
    ASSERT_TRUE(f.has_value());
    // "%s" needs no zone here, since the reading is taken as UTC: one day after the epoch is
    // 86400.
    EXPECT_EQ(*f->apply(CivilTime{1970, 1, 2, 0, 0, 0, 0}), "1970-01-02 00:00 86400");
    // These specs compile, because only apply() knows whether the value has a zone; the error
    // belongs there.
    for (const char* spec : {"%z", "%Z", "%:z", "%+"}) {
        auto g = Format::compile(spec);
        ASSERT_TRUE(g.has_value());
        auto r = g->apply(CivilTime{});
        ASSERT_FALSE(r.has_value()) << spec;
        EXPECT_EQ(r.error().message(), "date format needs a time zone");
    }
}

TEST(TimeFreeForm, RecognisedForms) {
    Zone shanghai = zone("Asia/Shanghai");  // +08:00, no daylight saving
    // "Now" for defaults: 2024-05-01T10:20:30.5+08:00.
    const Instant now{1714530030, 500'000'000};
    const std::int64_t today_0h = 1714492800;  // 2024-05-01T00:00:00+08:00
    // Bare digits are told apart by length: 10 are seconds, 13 milliseconds, 16 microseconds and
    // 19 nanoseconds. What a text leaves out comes from "now": "9:15" takes its date, "May 6 at
    // 9:24 PM" its year, and a lone date its time of day as read in the text's own zone, which is
    // why "2024-01-02" and "2024-01-02 UTC" agree. With slashes the month comes first unless the
    // year does. Two-digit years land in either century: 70 is 1970 and 14 is 2014.
    struct Case {
        const char* text;
        std::int64_t want;  // seconds
    } cases[] = {
        {"1714530030", 1714530030},
        {"1714530030123", 1714530030},
        {"1714530030123456", 1714530030},
        {"1714530030123456789", 1714530030},
        {"Wed, 01 May 2024 10:20:30 +0800", 1714530030},
        {"1 May 2024 02:20:30 GMT", 1714530030},
        {"Wed, 1 May 2024 02:20 UT", 1714530000},
        {"2024-01-02T03:04:05Z", 1704164645},
        {"2024-01-02 03:04:05+08", 1704135845},
        {"2024-01-02 03:04:05.25-07:00", 1704189845},
        {"2024-01-02 10:00", 1704160800},
        {"2024-01-02 10:00:30", 1704160830},
        {"2024-01-02 10:00:30.5", 1704160830},
        {"2024-01-02 10:00 pm", 1704204000},
        {"2024-01-02T10:00", 1704160800},
        {"2024-01-02 10:00:30 UTC", 1704189630},
        {"2024-01-02 10:00 PST", 1704218400},
        {"2024-01-02", 1704162030},  // time of day taken from now
        {"2024-01-02 UTC", 1704162030},
        {"2024-01-02+08:00", 1704162030},
        {"9:15", today_0h + 9 * 3600 + 15 * 60},
        {"9:15:07 pm", today_0h + 21 * 3600 + 15 * 60 + 7},
        {"01:15 UTC", 1714526100},
        {"2021-Feb-21", 1613874030},
        {"May 6 at 9:24 PM", 1715001840},
        {"May 27 02:45:27", 1716749127},
        {"May 8, 2009 5:57:51 PM", 1241776671},
        {"September 17, 2012, 10:09am", 1347847740},
        {"May 02, 2021 15:51:31 UTC", 1619970691},
        {"May 26, 2021, 12:49 AM PDT", 1622015340},
        {"September 17, 2012 at 10:09am PST", 1347905340},
        {"May 25, 2021", 1621909230},
        {"oct. 7, 1970", 24114030},
        {"oct 7, 70", 24114030},
        {"12 Feb 2006, 19:17", 1139743020},
        {"14 May 2019 19:11:40.164", 1557832300},
        {"7 oct 70", 24114030},
        {"03 February 2013", 1359858030},
        {"4/8/2014 22:05", 1396965900},
        {"4/8/14 10:05 PM", 1396965900},
        {"3/31/2014", 1396232430},
        {"08/21/71", 51589230},
        {"2014/3/31 20:54", 1396270440},
        {"2014/3/31", 1396232430},
        {"03.31.2014", 1396232430},
        {"2014.03.30", 1396146030},
        {"171113 14:14:20", 1510553660},
        {"2014年04月08日11时25分18秒", 1396927518},
        {"2014年04月08日", 1396923630},
    };
    for (const auto& c : cases) {
        auto t = parse_free_form(c.text, shanghai, now);
        ASSERT_TRUE(t.has_value()) << c.text;
        // Only whole seconds are compared, so the fractions in the table are not verified.
        EXPECT_EQ(t->seconds, c.want) << c.text;
    }
}

TEST(TimeFreeForm, RefusedTexts) {
    const Instant now{1714530030, 0};
    // "31/12/2024" fails because the month is read first, "13:00 pm" because a 24-hour value
    // cannot take pm, and runs of 5 or 12 digits because they match no time stamp length.
    for (const char* text :
         {"", "   ", "yesterday", "2024-13-02", "2024-02-30", "2024-01-02 25:00", "13:00 pm", "12345", "123456789012",
          "Tuesday", "2024-01-02 10:00 Mars", "Foo 6 at 9:24 PM", "2019-09-19T13:18:48 extra", "31/12/2024",
          // RFC 2822 without its zone, a blank after the time.
          "Wed, 1 May 2024 02:20 ",
          // Nineteen digits past what a time stamp of nanoseconds holds.
          "9714530030123456789"}) {
        EXPECT_FALSE(parse_free_form(text, Zone::utc(), now).has_value()) << text;
    }
    // Far more digits than an integer can hold must give an empty result too.
    std::string long_text(10'000, '1');
    EXPECT_FALSE(parse_free_form(long_text, Zone::utc(), now).has_value());
}

TEST(TimeFreeForm, TextsWithoutOffsetUseTheZone) {
    const Instant now{1714530030, 0};
    auto paris = parse_free_form("2024-07-01 14:00", zone("Europe/Paris"), now);
    auto utc = parse_free_form("2024-07-01 14:00", Zone::utc(), now);
    ASSERT_TRUE(paris && utc);
    // Paris is at +02:00 in July, so its 14:00 comes two hours before 14:00 UTC.
    EXPECT_EQ(utc->seconds - paris->seconds, 7200);
    // An explicit offset wins over the zone.
    EXPECT_EQ(parse_free_form("2024-07-01T14:00:00Z", zone("Europe/Paris"), now)->seconds, utc->seconds);
}

// Needs a machine whose clock is set: the lower bound falls in November 2023. The nanoseconds must
// stay below one full second.
TEST(TimeNow, IsCurrent) {
    Instant a = now();
    EXPECT_GT(a.seconds, 1'700'000'000);
    EXPECT_LT(a.nanos, 1'000'000'000u);
}

}  // namespace
