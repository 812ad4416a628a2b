#include "vnkn_serve/output_log_hub.hpp"

#include <memory>
#include <optional>

#include "base/http/broadcast_stream.hpp"

namespace vnkn_serve::output_log_hub {

LogHub::LogHub() : sender_(kBroadcastCapacity) {}

void LogHub::push_line(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) return;
    std::uint64_t number = 0;
    {
        std::lock_guard guard(mutex_);
        lines_.push_back(line);
        while (lines_.size() > kRingCapacity) lines_.pop_front();
        number = ++lines_pushed_;
    }
    sender_.send({number, std::move(line)});  // nobody listening is fine: the line stays in the ring
}

void LogHub::emit(std::string_view text) { push_line(std::string(text)); }

void LogHub::clear() {
    std::lock_guard guard(mutex_);
    lines_.clear();
}

std::vector<std::string> LogHub::snapshot_lines() const {
    std::lock_guard guard(mutex_);
    return {lines_.begin(), lines_.end()};
}

base::http::Response LogHub::sse_stream(std::chrono::milliseconds keep_alive) const {
    // Subscribed before the ring is copied, so that every line stored after the copy comes live;
    // the live lines the copy already holds are passed over by their numbers.
    auto live = sender_.subscribe();
    std::deque<std::string> backlog;
    std::uint64_t copied_through = 0;
    {
        std::lock_guard guard(mutex_);
        backlog = lines_;
        copied_through = lines_pushed_;
    }
    // Replays a copy of the ring, then follows the broadcast; lines a slow reader missed are lost
    // for that reader only.
    for (auto& line : backlog) line = sse_log_event(line);
    auto stream = std::make_shared<base::http::BroadcastBodyStream<NumberedLine>>(
        std::move(live),
        [copied_through](const NumberedLine& line) -> std::optional<std::string> {
            if (line.number <= copied_through) return std::nullopt;
            return sse_log_event(line.text);
        },
        [](std::uint64_t) { return std::optional<std::string>(); }, std::move(backlog));
    return base::http::Response::event_stream(std::move(stream), keep_alive);
}

std::string sse_log_event(std::string_view line) {
    std::string out = "event: log\n";
    // Every line break (LF, CR LF or a lone CR) starts another data field: the wire format has no
    // other way to carry one.
    for (;;) {
        auto brk = line.find_first_of("\r\n");
        out += "data: ";
        out.append(line.substr(0, brk));
        out += '\n';
        if (brk == std::string_view::npos) break;
        std::size_t skip = (line[brk] == '\r' && brk + 1 < line.size() && line[brk + 1] == '\n') ? 2 : 1;
        line.remove_prefix(brk + skip);
    }
    out += '\n';
    return out;
}

}  // namespace vnkn_serve::output_log_hub
