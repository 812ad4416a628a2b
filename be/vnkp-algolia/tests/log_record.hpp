#pragma once
// The log events of every thread, recorded by a subscriber installed for the whole test program
// (page tasks log from the blocking pool, where a per-thread capture sees nothing).

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log/subscriber.hpp"

namespace algolia_test {

struct Logged {
    base::log::Level level;
    std::string target;
    std::string message;
};

class LogRecord {
public:
    // The recorder, installed on first use.
    static LogRecord& get() {
        static LogRecord* record = [] {
            auto* made = new LogRecord();
            auto subscriber = std::make_unique<base::log::Subscriber>();
            subscriber->with(std::make_unique<Layer>(*made));
            base::log::set_global(std::move(subscriber));
            return made;
        }();
        return *record;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    std::vector<Logged> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The messages of one target, in order.
    std::vector<std::string> messages(std::string_view target) const {
        std::vector<std::string> out;
        for (const auto& e : events())
            if (e.target == target) out.push_back(e.message);
        return out;
    }
    std::size_t count(std::string_view message) const {
        const auto all = events();
        return std::ranges::count_if(all, [&](const Logged& e) { return e.message == message; });
    }
    // Whether any message holds `text`.
    bool mentions(std::string_view text) const {
        const auto all = events();
        return std::ranges::any_of(all, [&](const Logged& e) { return e.message.find(text) != std::string::npos; });
    }

private:
    struct Layer : base::log::Layer {
        explicit Layer(LogRecord& r) : record(r) {}
        bool enabled(const base::log::Metadata&) const override { return true; }
        void on_event(const base::log::Event& e) override {
            std::lock_guard lock(record.mutex_);
            record.events_.push_back({e.meta.level, std::string(e.meta.target), std::string(e.message)});
        }
        LogRecord& record;
    };

    mutable std::mutex mutex_;
    std::vector<Logged> events_;
};

}  // namespace algolia_test
