/*
 * Lets a test check what the code it calls has logged. The layer inside the subscriber and the
 * capture object share one vector, so a logged line can be read at once through lines() or has().
 */
#pragma once
// Collects the log lines of the current thread while alive, every level, as "target: message".

#include "base/log/subscriber.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_typst::testing {

class LogCapture {
public:
    LogCapture() : subscriber_(make(lines_)), scope_(*subscriber_) {}

    const std::vector<std::string>& lines() const { return *lines_; }
    bool has(std::string_view text) const {
        return std::any_of(lines_->begin(), lines_->end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    using Lines = std::shared_ptr<std::vector<std::string>>;

    struct Collect : base::log::Layer {
        explicit Collect(Lines lines) : lines(std::move(lines)) {}
        bool enabled(const base::log::Metadata&) const override { return true; }
        void on_event(const base::log::Event& event) override {
            lines->push_back(std::string(event.meta.target) + ": " + std::string(event.message));
        }
        Lines lines;
    };

    static std::unique_ptr<base::log::Subscriber> make(const Lines& lines) {
        auto subscriber = std::make_unique<base::log::Subscriber>();
        subscriber->with(std::make_unique<Collect>(lines));
        return subscriber;
    }

    // The order of these members matters: the subscriber is built from lines_ and scope_ from the
    // subscriber. Destruction runs in reverse, so scope_ ends while the subscriber it refers to
    // still exists.
    Lines lines_ = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<base::log::Subscriber> subscriber_;
    base::log::ScopedSubscriber scope_;
};

}  // namespace vantle_typst::testing
