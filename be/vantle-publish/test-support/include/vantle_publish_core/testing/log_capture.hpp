/*
 * Gathers log events into a vector: a layer accepts every level, turns each event into plain
 * strings and appends it, so a test can read the records after the event itself is gone.
 */
#pragma once
// Records the log events of the current thread while alive.

#include <memory>
#include <string>
#include <vector>

#include "base/log/subscriber.hpp"

namespace test_log {

struct Recorded {
    base::log::Level level;
    std::string target;
    std::string message;
    std::string fields;  // "a=x b=y"
};

class Capture {
public:
    // The comma operator attaches the recorder before the subscriber is handed on to scoped_.
    Capture() : scoped_((subscriber_.with(std::make_unique<Recorder>(events_)), subscriber_)) {}
    const std::vector<Recorded>& events() const { return events_; }
    void clear() { events_.clear(); }

private:
    class Recorder : public base::log::Layer {
    public:
        explicit Recorder(std::vector<Recorded>& out) : out_(out) {}
        bool enabled(const base::log::Metadata&) const override { return true; }
        void on_event(const base::log::Event& e) override {
            std::string fields;
            for (const auto& f : e.fields)
                fields += (fields.empty() ? "" : " ") + std::string(f.name) + "=" + f.value.display();
            out_.push_back({e.meta.level, std::string(e.meta.target), std::string(e.message), fields});
        }

    private:
        std::vector<Recorded>& out_;
    };

    // The recorder holds a reference to this vector, so it is declared first and destroyed after
    // both members below.
    std::vector<Recorded> events_;
    base::log::Subscriber subscriber_;
    base::log::ScopedSubscriber scoped_;
};

}  // namespace test_log
