/*
 * Builds the addresses of a local preview server and waits until its ping address answers with
 * success. wait_preview_ready derives the ping URL from the base, polls it until a fixed deadline,
 * and traces each miss; a timeout becomes an error naming the limit and the URL.
 */
#include "vantle_publish_core/export/preview.hpp"

#include <fmt/format.h>

#include "base/http/ready_poll.hpp"
#include "base/http/status.hpp"
#include "base/log/log.hpp"

namespace vantle_publish_core::export_::preview {

namespace {

constexpr std::string_view kTarget = "vantle_publish_core::export::preview";
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Seconds with the unit "s" and no needless digits: "120s", "1.5s", "0s".
std::string seconds_text(std::chrono::nanoseconds d) {
    // A negative duration is shown as "0s".
    const auto ns = d.count() < 0 ? 0 : d.count();
    std::string text = std::to_string(ns / 1'000'000'000);
    if (const auto frac = ns % 1'000'000'000; frac != 0) {
        // The padding to nine digits keeps leading zeros: 1,050,000,000 ns leaves 50,000,000,
        // padded to "050000000" and trimmed to "05", so the text is "1.05s" and not "1.5s".
        std::string digits = fmt::format("{:09}", frac);
        while (digits.ends_with('0')) digits.pop_back();
        text += "." + digits;
    }
    return text + "s";
}

}  // namespace

std::string preview_http_origin(std::string_view listen) { return "http://" + std::string(listen); }

std::string preview_ping_url(std::string_view base) {
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::string(base) + "/__vantle/state/ping";
}

// The base is taken by value so that the coroutine owns it across its suspensions.
boost::asio::awaitable<base::Result<void>> wait_preview_ready(std::string base, std::chrono::nanoseconds timeout) {
    const std::string url = preview_ping_url(base);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto on_miss = [](const base::Result<base::http::ClientResponse>& answer) {
        if (!answer) {
            base::log::trace(kTarget, "preview ping error: {}", answer.error().display_chain());
        } else {
            base::log::trace(kTarget, "preview ping status: {}", base::http::status_text(answer->status));
        }
    };
    if (!co_await base::http::poll_until_success(url, deadline, kPollInterval, on_miss)) {
        co_return base::err::fail(
            fmt::format("export preview server not ready within {} (ping: {})", seconds_text(timeout), url));
    }
    base::log::debug(kTarget, "export preview ready: {}", url);
    co_return base::Result<void>{};
}

}  // namespace vantle_publish_core::export_::preview
