#include "vnkn_serve/output_log_hub.hpp"

#include <memory>
#include <optional>

namespace vnkn_serve::output_log_hub {

namespace {

// Replays a copy of the ring, then follows the broadcast; waits by registering a wake-up with the
// receiver, so no thread is held per stream.
class HubStream final : public base::http::BodyStream, public std::enable_shared_from_this<HubStream> {
public:
    HubStream(std::deque<std::string> backlog, base::async::BroadcastReceiver<std::string> receiver)
        : backlog_(std::move(backlog)), receiver_(std::move(receiver)) {}

    void next(Deliver deliver) override {
        {
            std::lock_guard guard(lock_);
            if (cancelled_) return;
            waiter_.reset();
        }
        if (!backlog_.empty()) {
            std::string line = std::move(backlog_.front());
            backlog_.pop_front();
            deliver(sse_log_event(line));
            return;
        }
        for (;;) {
            auto received = receiver_.try_recv();
            if (received.has_value()) {
                deliver(sse_log_event(received.value()));
                return;
            }
            if (received.is_lagged()) continue;  // the skipped lines are lost for this reader only
            if (received.is_closed()) {
                deliver(std::nullopt);
                return;
            }
            std::lock_guard guard(lock_);
            if (cancelled_) return;
            auto id = receiver_.add_waiter([self = shared_from_this(), deliver] { self->next(deliver); });
            if (!id) continue;  // something arrived meanwhile
            waiter_ = *id;
            return;
        }
    }

    void cancel() override {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        if (waiter_) receiver_.remove_waiter(*waiter_);
        waiter_.reset();
    }

private:
    std::deque<std::string> backlog_;
    base::async::BroadcastReceiver<std::string> receiver_;
    std::mutex lock_;
    bool cancelled_ = false;
    std::optional<base::async::detail::WaiterId> waiter_;
};

}  // namespace

LogHub::LogHub() : sender_(kBroadcastCapacity) {}

void LogHub::push_line(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) return;
    {
        std::lock_guard guard(mutex_);
        lines_.push_back(line);
        while (lines_.size() > kRingCapacity) lines_.pop_front();
    }
    sender_.send(std::move(line));  // nobody listening is fine: the line stays in the ring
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
    std::deque<std::string> backlog;
    {
        std::lock_guard guard(mutex_);
        backlog = lines_;
    }
    return base::http::Response::event_stream(std::make_shared<HubStream>(std::move(backlog), sender_.subscribe()),
                                              keep_alive);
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
