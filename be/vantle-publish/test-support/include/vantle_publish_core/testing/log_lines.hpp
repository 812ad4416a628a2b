#pragma once
// Every log event of the test process as "target|LEVEL|message field=value ...", kept from the
// first call on.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log/subscriber.hpp"

namespace vpc_test {

class LogLines final : public base::log::Layer {
public:
    bool enabled(const base::log::Metadata&) const override { return true; }
    void on_event(const base::log::Event& event) override {
        std::string line = std::string(event.meta.target) + "|" + std::string(base::log::level_name(event.meta.level)) +
                           "|" + std::string(event.message);
        for (const auto& field : event.fields) line += " " + std::string(field.name) + "=" + field.value.display();
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        logged_.notify_all();
    }

    // The lines logged so far whose text starts with `prefix`.
    std::vector<std::string> starting_with(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& line : lines_)
            if (line.starts_with(prefix)) out.push_back(line);
        return out;
    }
    // Waits until a line starting with `prefix` is logged (or was); false after `timeout`.
    bool wait_for(const std::string& prefix, std::chrono::steady_clock::duration timeout) const {
        std::unique_lock lock(mutex_);
        return logged_.wait_for(lock, timeout, [&] {
            return std::any_of(lines_.begin(), lines_.end(), [&](const auto& line) { return line.starts_with(prefix); });
        });
    }
    // Waits until `count` lines starting with `prefix` are logged (or were); false after `timeout`.
    bool wait_for_count(const std::string& prefix, std::size_t count, std::chrono::steady_clock::duration timeout) const {
        std::unique_lock lock(mutex_);
        return logged_.wait_for(lock, timeout, [&] {
            std::size_t seen = 0;
            for (const auto& line : lines_) seen += line.starts_with(prefix) ? 1 : 0;
            return seen >= count;
        });
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable logged_;
    std::vector<std::string> lines_;
};

inline LogLines& log_lines() {
    static LogLines* lines = [] {
        auto layer = std::make_unique<LogLines>();
        LogLines* kept = layer.get();
        base::log::Subscriber subscriber;
        subscriber.with(std::move(layer));
        base::log::set_global(std::make_unique<base::log::Subscriber>(std::move(subscriber)));
        return kept;
    }();
    return *lines;
}

}  // namespace vpc_test
