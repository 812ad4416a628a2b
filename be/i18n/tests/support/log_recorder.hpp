/*
 * Installs a subscriber for as long as the recorder lives and turns each event it receives into
 * one string, in order of arrival, which tests read through lines().
 */
#pragma once
// Records the log events of the current thread as "LEVEL target: message name=value ...".

#include <memory>
#include <string>
#include <vector>

#include "base/log/log.hpp"
#include "base/log/subscriber.hpp"

namespace i18n_test {

class LogRecorder {
public:
    LogRecorder() : scope_(subscriber_with_layer()) {}
    const std::vector<std::string>& lines() const { return layer_->lines; }

private:
    struct Layer final : base::log::Layer {
        bool enabled(const base::log::Metadata&) const override { return true; }
        void on_event(const base::log::Event& e) override {
            std::string line = std::string(base::log::level_name(e.meta.level)) + " " + std::string(e.meta.target) +
                               ": " + std::string(e.message);
            for (const auto& f : e.fields) line += " " + std::string(f.name) + "=" + f.value.display();
            lines.push_back(std::move(line));
        }
        std::vector<std::string> lines;
    };

    const base::log::Subscriber& subscriber_with_layer() {
        auto layer = std::make_unique<Layer>();
        // The address is taken before ownership moves on, so that lines() can still reach the
        // layer.
        layer_ = layer.get();
        subscriber_.with(std::move(layer));
        return subscriber_;
    }

    base::log::Subscriber subscriber_;
    Layer* layer_ = nullptr;
    // Declared last because its initializer uses subscriber_ and sets layer_: placed earlier, it
    // would use a subscriber not yet built, and the nullptr default would then wipe layer_.
    base::log::ScopedSubscriber scope_;
};

}  // namespace i18n_test
