// Zones over cctz and the system tz database. Names are checked against the database's own
// list (tzdata.zi) before cctz opens anything, so a name can never lead outside it.

#include <cctz/civil_time.h>
#include <cctz/time_zone.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/time/time.hpp"

namespace base::time {

// What a Zone points to, built whole and then shared as const. The kind decides which field
// answers: offset for Fixed, tz for Database, whose offset stays 0 and is not read.
struct Zone::Impl {
    enum class Kind { Fixed, Database };
    Kind kind = Kind::Fixed;
    std::string name;
    std::int32_t offset = 0;  // Fixed
    cctz::time_zone tz;       // Database
};

namespace {

using Seconds = cctz::time_point<cctz::seconds>;

// Drops the nanoseconds, as the lookups made with the result need whole seconds only.
Seconds to_point(Instant t) { return Seconds(cctz::seconds(t.seconds)); }

// An empty TZDIR counts as unset.
std::filesystem::path zoneinfo_dir() {
    const char* dir = std::getenv("TZDIR");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("/usr/share/zoneinfo");
}

// Zone and link names of tzdata.zi ("Z name ..." and "L target name"); empty when absent.
const std::set<std::string, std::less<>>& database_names() {
    // Filled once, on the first call, so a later change of TZDIR or of the file goes unnoticed
    // until the process restarts. std::less<> lets a string_view be looked up without building a
    // string.
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> out;
        std::ifstream in(zoneinfo_dir() / "tzdata.zi");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string kind, a, b;
            fields >> kind >> a;
            if (kind == "Z")
                out.insert(a);
            else if (kind == "L" && (fields >> b))
                out.insert(b);
        }
        return out;
    }();
    return names;
}

// Accepts "/"-separated parts of ASCII letters, digits, "_", "-" and "+". A dot is not among them,
// so "zone.tab" fails as surely as "..".
bool plausible_name(std::string_view name) {
    if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        auto part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part) {
            bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '+';
            if (!ok) return false;
        }
        // After the last part, end is the size and start passes it, which ends the loop.
        start = end + 1;
    }
    return true;
}

// The shape is checked first because, without a list, the name is joined to the directory and
// looked up as a file; the error_code overload turns a file system error into false instead of an
// exception.
bool listed(std::string_view name) {
    if (!plausible_name(name)) return false;
    const auto& names = database_names();
    if (!names.empty()) return names.contains(name);
    std::error_code ec;
    return std::filesystem::is_regular_file(zoneinfo_dir() / std::string(name), ec);
}

}  // namespace

Zone Zone::utc() {
    static const auto impl = std::make_shared<const Impl>(Impl{Impl::Kind::Fixed, "UTC", 0, {}});
    return Zone(impl);
}

Zone Zone::local() {
    auto tz = cctz::local_time_zone();
    return Zone(std::make_shared<const Impl>(Impl{Impl::Kind::Database, tz.name(), 0, tz}));
}

Zone Zone::fixed(std::int32_t offset_seconds) {
    // Zero shares the UTC zone, so its name is "UTC" and not an offset text.
    if (offset_seconds == 0) return utc();
    return Zone(std::make_shared<const Impl>(Impl{Impl::Kind::Fixed, offset_text(offset_seconds), offset_seconds, {}}));
}

Result<Zone> Zone::named(std::string_view name) {
    cctz::time_zone tz;
    // The order matters: cctz gets the name only after listed() has accepted it.
    if (!listed(name) || !cctz::load_time_zone(std::string(name), &tz))
        return err::fail("unknown time zone `" + std::string(name) + "`");
    return Zone(std::make_shared<const Impl>(Impl{Impl::Kind::Database, std::string(name), 0, tz}));
}

const std::string& Zone::name() const { return impl_->name; }

std::int32_t Zone::offset_at(Instant t) const {
    if (impl_->kind == Impl::Kind::Fixed) return impl_->offset;
    return impl_->tz.lookup(to_point(t)).offset;
}

std::string Zone::abbreviation_at(Instant t) const {
    if (impl_->kind == Impl::Kind::Fixed) return impl_->offset == 0 ? "UTC" : impl_->name;
    return impl_->tz.lookup(to_point(t)).abbr;
}

Instant Zone::resolve(const CivilTime& local) const {
    if (impl_->kind == Impl::Kind::Fixed) {
        Instant t = instant_from_utc(local);
        // Local time is ahead of UTC by the offset: 08:00 at +08:00 is 00:00 UTC.
        t.seconds -= impl_->offset;
        return t;
    }
    cctz::civil_second cs(local.year, local.month, local.day, local.hour, local.minute, local.second);
    // "pre" applies the offset in force before a transition. A time that occurs twice gives its
    // earlier instant; one skipped by a gap moves on, so 02:30 in a gap from +01:00 to +02:00
    // becomes 01:30 UTC, shown locally as 03:30.
    auto point = impl_->tz.lookup(cs).pre;
    return Instant{point.time_since_epoch().count(), local.nanos};
}

std::optional<DateTime> in_zone(Instant t, const Zone& zone) {
    // Instants that have no civil form in UTC stop here, before the zone is asked; with_offset can
    // still fail once the offset is applied.
    if (!civil_utc(t)) return std::nullopt;
    auto dt = with_offset(t, zone.offset_at(t));
    if (!dt) return std::nullopt;
    dt->abbreviation = zone.abbreviation_at(t);
    return dt;
}

}  // namespace base::time
