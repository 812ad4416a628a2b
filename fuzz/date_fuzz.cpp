// Fuzzes the date readers that front matter and free-form dates go through: the free-form reader
// (in UTC and in a fixed offset, at a fixed "now"), RFC 3339, the civil date-time and the date
// alone. An RFC 3339 reading must format to a text that reads back as the same instant; a civil
// reading must be a valid one; the free-form reader must give the same instant for a text with
// its own offset whatever the zone. A broken rule aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/time/time.hpp"

namespace {

constexpr std::size_t kMaxText = 512;

[[noreturn]] void broken(const char* rule, std::string_view text) {
    std::fprintf(stderr, "%s: `%.*s`\n", rule, static_cast<int>(text.size()), text.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const base::time::Zone utc = base::time::Zone::utc();
    static const base::time::Zone east = base::time::Zone::fixed(8 * 3600);
    const base::time::Instant now{1'700'000'000, 0};

    auto in_utc = base::time::parse_free_form(text, utc, now);
    auto in_east = base::time::parse_free_form(text, east, now);
    if (in_utc.has_value() != in_east.has_value()) broken("free-form reading depends on the zone", text);

    if (auto rfc = base::time::parse_rfc3339(text)) {
        if (!base::time::is_valid(rfc->civil)) broken("RFC 3339 reading is not a valid date-time", text);
        const std::string formatted = base::time::format_rfc3339(*rfc, {.fraction = base::time::Fraction::Nanos});
        auto again = base::time::parse_rfc3339(formatted);
        if (!again) broken("formatted RFC 3339 text does not read back", formatted);
        if (again->instant() != rfc->instant()) broken("formatted RFC 3339 text reads back as another instant", text);
        // A text with its own offset names one instant in every zone.
        if (rfc->civil.second < 60 && in_utc && in_east && *in_utc != *in_east)
            broken("free-form reading of an RFC 3339 text depends on the zone", text);
    }
    if (auto civil = base::time::parse_civil_date_time(text))
        if (!base::time::is_valid(*civil)) broken("civil reading is not a valid date-time", text);
    if (auto date = base::time::parse_date(text))
        if (!base::time::is_valid(*date)) broken("date reading is not a valid date", text);
    return 0;
}
