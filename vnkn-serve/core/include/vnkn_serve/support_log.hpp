#pragma once
// The support log: a plain text file named by QULLO_SUPPORT_LOG (read anew for every line; unset
// or empty: nothing is written). Lines: "{secs}.{millis:03}Z [sidecar][{category}] {message}[ {detail}]".
// Never fails towards its caller.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/log/subscriber.hpp"

namespace vnkn_serve::support_log {

void append_line(std::string_view category, std::string_view message,
                 std::optional<std::string_view> detail = std::nullopt);
// Categories other than "ops", "warn" and "error" are written as "ops".
void runtime_log(std::string_view category, std::string_view message,
                 std::optional<std::string_view> detail = std::nullopt);
// Writes only for the kind "git".
void support_log(std::string_view kind, std::string_view message,
                 std::optional<std::string_view> detail = std::nullopt);
// "sidecar binary probe" with where, version, build number, math-rewrite marker and dbg_export.
void log_binary_probe(std::string_view where);

// "{secs}.{millis:03}Z"; 0.000Z for times before the epoch.
std::string time_stamp(std::chrono::system_clock::time_point at);

// Copies every warning and error event into the support log.
class SupportFileLayer final : public base::log::Layer {
public:
    bool enabled(const base::log::Metadata& meta) const override;
    void on_event(const base::log::Event& event) override;
};

}  // namespace vnkn_serve::support_log
