/*
 * Appends lines to a support file that is opened and closed again for each one. The other entry
 * points, including the logging layer, only settle category, message and detail, then go through
 * append_line. A process-wide mutex lets one thread write at a time, and callers get no result, so
 * a failure to open or write passes silently.
 */
#include "vnkn_serve/support_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "base/os/write_all.hpp"
#include "base/text/utf8.hpp"
#include "vnkn_serve/build_meta.hpp"

namespace vnkn_serve::support_log {

namespace {

// Allocated once and never freed, so lines can still be logged while static objects are being
// destroyed at exit.
std::mutex& LOCK() {
    static auto* lock = new std::mutex();
    return *lock;
}

// Line breaks written as the two characters "\n" or "\r": one call gives one line of the log,
// whatever text a request brought.
void append_one_line(std::string& line, std::string_view text) {
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line.push_back(c);
    }
}

}  // namespace

std::string time_stamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    auto since = at.time_since_epoch();
    if (since.count() < 0) return "0.000Z";
    auto secs = duration_cast<seconds>(since);
    // The whole seconds are taken off first, leaving 0 to 999: 12045 ms after the epoch gives 12
    // and 45, written "12.045Z".
    auto millis = duration_cast<milliseconds>(since - secs).count();
    return fmt::format("{}.{:03}Z", secs.count(), millis);
}

void append_line(std::string_view category, std::string_view message, std::optional<std::string_view> detail) {
    const char* path = std::getenv("QULLO_SUPPORT_LOG");
    if (path == nullptr || *path == '\0' || !base::text::is_valid_utf8(path)) return;
    std::lock_guard guard(LOCK());
    std::string line = fmt::format("{} [sidecar][", time_stamp(std::chrono::system_clock::now()));
    append_one_line(line, category);
    line += "] ";
    append_one_line(line, message);
    if (detail) {
        line.push_back(' ');
        append_one_line(line, *detail);
    }
    line.push_back('\n');
    // O_APPEND places each write at the file's current end, so other writers' lines are not
    // overwritten; O_CLOEXEC keeps the descriptor out of programs this process executes meanwhile.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    (void)base::os::write_all(fd, line);  // the log is best effort: a failed line is dropped
    ::close(fd);
}

void runtime_log(std::string_view category, std::string_view message, std::optional<std::string_view> detail) {
    bool known = category == "ops" || category == "warn" || category == "error";
    append_line(known ? category : "ops", message, detail);
}

void support_log(std::string_view kind, std::string_view message, std::optional<std::string_view> detail) {
    if (kind == "git") append_line("git", message, detail);
}

void log_binary_probe(std::string_view where) {
    std::string detail = fmt::format("where={} version={} build_number={} mitex_rewrite={} dbg_export={}", where,
                                     build_meta::version_line(), build_meta::build_number(), "v1", false);
    append_line("ops", "sidecar binary probe", detail);
}

bool SupportFileLayer::enabled(const base::log::Metadata& meta) const {
    return meta.level == base::log::Level::Warn || meta.level == base::log::Level::Error;
}

void SupportFileLayer::on_event(const base::log::Event& event) {
    std::string message(event.message);
    // An event without a message goes by its metadata name. Its fields follow as name=value pairs:
    // "failed" with a field code of 7 becomes "failed code=7".
    if (message.empty()) message = event.meta.name();
    std::string others;
    for (const auto& f : event.fields) {
        if (!others.empty()) others.push_back(' ');
        others += fmt::format("{}={}", f.name, f.value.display());
    }
    if (!others.empty()) message += " " + others;
    // Anything but an error is labelled "warn", which relies on `enabled` admitting just these two
    // levels.
    append_line(event.meta.level == base::log::Level::Error ? "error" : "warn", message,
                fmt::format("target={}", event.meta.target));
}

}  // namespace vnkn_serve::support_log
