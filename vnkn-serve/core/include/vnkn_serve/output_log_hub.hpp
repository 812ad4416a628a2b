#pragma once
// One log channel: a ring of the latest lines plus a broadcast to live readers.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/broadcast.hpp"
#include "base/http/message.hpp"

namespace vnkn_serve::output_log_hub {

inline constexpr std::size_t kBroadcastCapacity = 256;
inline constexpr std::size_t kRingCapacity = 2000;
inline constexpr std::chrono::seconds kKeepAlive{15};

class LogHub {
public:
    LogHub();

    // Drops trailing CR/LF; an empty rest is dropped; else stored (oldest lines beyond the ring's
    // size are removed) and then broadcast.
    void push_line(std::string line);
    void emit(std::string_view text);
    // Empties the ring; live readers are not told.
    void clear();
    // The ring, oldest first.
    std::vector<std::string> snapshot_lines() const;
    // A server-sent event stream: the ring's lines, then live ones, each as event "log"; a comment
    // ":" after every `keep_alive` without an event.
    base::http::Response sse_stream(std::chrono::milliseconds keep_alive = kKeepAlive) const;

private:
    // A line as broadcast: its number counts the lines stored before it and it.
    struct NumberedLine {
        std::uint64_t number;
        std::string text;
    };
    base::async::BroadcastSender<NumberedLine> sender_;
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::uint64_t lines_pushed_ = 0;
};

// One server-sent event named "log"; line breaks inside `line` give several data fields.
std::string sse_log_event(std::string_view line);

}  // namespace vnkn_serve::output_log_hub
