/*
 * Renders an event as one text line and writes it to standard output. The line holds the time, the
 * padded level, the spans from outermost to innermost, the target, the message and the fields,
 * with escape codes added only when colour is asked for. The layer asks its filter first, then
 * formats the whole line before fetching a writer, so each event reaches the writer in a single
 * call.
 */
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "base/log/format.hpp"

namespace base::log {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::Error: return "\x1b[31m";
        case Level::Warn: return "\x1b[33m";
        case Level::Info: return "\x1b[32m";
        case Level::Debug: return "\x1b[34m";
        case Level::Trace: return "\x1b[35m";
    }
    return {};
}

// Each styled piece ends with a full reset, so styles cannot nest; a caller styles neighbouring
// pieces one after the other.
void styled(std::string& out, bool ansi, std::string_view style, std::string_view text) {
    if (ansi) out.append(style);
    out.append(text);
    if (ansi) out.append(kReset);
}

void time_stamp(std::string& out, std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    auto since = at.time_since_epoch();
    // Rounding down, not toward zero, keeps the microseconds non-negative before 1970: -0.25 s
    // becomes second -1 plus 750000 microseconds.
    auto secs = floor<seconds>(since);
    auto micros = duration_cast<microseconds>(since - secs).count();
    std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
    gmtime_r(&t, &tm);
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900,
                   tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

}  // namespace

std::string format_event(const Event& event, std::chrono::system_clock::time_point at, bool ansi) {
    std::string out;
    out.reserve(128 + event.message.size());
    std::string ts;
    time_stamp(ts, at);
    styled(out, ansi, kDim, ts);
    out.push_back(' ');

    std::string_view name = level_name(event.meta.level);
    // Pads on the left to five characters, so INFO gets one space and ERROR none. The `min` keeps
    // the unsigned subtraction from wrapping if a name were longer.
    std::string level(5 - std::min<std::size_t>(5, name.size()), ' ');
    level.append(name);
    styled(out, ansi, level_colour(event.meta.level), level);
    out.push_back(' ');

    for (const SpanRecord* span : event.spans) {
        styled(out, ansi, kBold, span->name);
        if (!span->fields.empty()) {
            styled(out, ansi, kBold, "{");
            out.append(span->fields);
            styled(out, ansi, kBold, "}");
        }
        styled(out, ansi, kDim, ":");
    }
    // The spans end in ":" with no space between them, as in "request{id=7}:render:", so one space
    // is needed before the target, and none when there are no spans.
    if (!event.spans.empty()) out.push_back(' ');

    if (ansi) out.append(kDim);
    out.append(event.meta.target);
    out.push_back(':');
    if (ansi) out.append(kReset);
    out.push_back(' ');

    // Tracks whether anything follows the target yet, so an event with an empty message starts
    // directly with its first field and has no double space.
    bool first = true;
    if (!event.message.empty()) {
        out.append(event.message);
        first = false;
    }
    for (const Field& f : event.fields) {
        if (!first) out.push_back(' ');
        first = false;
        styled(out, ansi, kItalic, f.name);
        styled(out, ansi, kDim, "=");
        out.append(f.value.debug());
    }
    out.push_back('\n');
    return out;
}

namespace {

class StdoutWriter final : public Writer {
public:
    void write(std::string_view bytes) override {
        // The lock is static because `make_writer` returns a new writer for each event; a lock per
        // object would not keep lines from different threads apart.
        static std::mutex lock;
        std::lock_guard guard(lock);
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }
};

}  // namespace

std::unique_ptr<Writer> StdoutMakeWriter::make_writer() { return std::make_unique<StdoutWriter>(); }

FmtLayer::FmtLayer(std::unique_ptr<MakeWriter> make_writer, std::unique_ptr<Filter> filter, bool ansi)
    : make_writer_(std::move(make_writer)), filter_(std::move(filter)), ansi_(ansi) {}

bool FmtLayer::enabled(const Metadata& meta) const { return filter_->enabled(meta); }

void FmtLayer::on_event(const Event& event) {
    std::string line = format_event(event, std::chrono::system_clock::now(), ansi_);
    make_writer_->make_writer()->write(line);
}

// Colour is on unless NO_COLOR is set to a non-empty value; whether the output is a terminal is
// not looked at here.
bool colour_wanted() {
    const char* v = std::getenv("NO_COLOR");
    return v == nullptr || *v == '\0';
}

}  // namespace base::log
