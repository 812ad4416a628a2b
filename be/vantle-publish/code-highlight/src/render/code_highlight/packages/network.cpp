/*
 * Fetches text or archives over HTTP by trying a list of URLs in order until one answers, and can
 * run blocking work on a thread of its own. Both fetch functions go through one GET helper, which
 * limits body size and time, and they return the body together with the URL that delivered it. If
 * no URL works, the error lists the failure of each attempt. The functions keep no state between
 * calls.
 */
#include "render/code_highlight/packages/network.hpp"

#include <system_error>
#include <thread>

#include "base/http/client.hpp"
#include "base/log/log.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish_core::render::code_highlight::packages {

namespace {

// One GET; 4xx and 5xx are errors with the given texts.
Result<std::string> get(const std::string& url, std::uint64_t max_bytes, std::chrono::milliseconds timeout,
                        std::string_view body_failure) {
    base::http::ClientRequest request;
    request.url = url;
    request.timeout = timeout;
    request.connect_timeout = timeout;
    request.headers.set("User-Agent", "vantle-publish");
    // Bounds how much a server can make this process hold in memory; a larger body comes back as
    // an error.
    request.max_body_size = max_bytes;
    base::http::Client client;
    auto response = client.fetch(request);
    if (!response) {
        // The cause is recognised by the start of the client's message, so this text must match
        // the client's wording. If it does not, the call still fails, but with the general request
        // context instead of body_failure.
        const bool too_large = response.error().message().starts_with("http response body too large");
        return std::unexpected(std::move(response.error())
                                   .context(too_large ? std::string(body_failure) + url
                                                      : "highlight package http request failed: " + url));
    }
    if (response->status >= 400) {
        return std::unexpected(base::Error("status " + std::to_string(response->status))
                                   .context("highlight package http status not success: " + url));
    }
    return std::move(response->body);
}

}  // namespace

// The first success wins and earlier failures then remain only in the log. The timeout holds for
// each request, so three URLs that do not respond can take about three times as long. An empty
// list gives an error without any detail lines.
Result<Fetched> fetch_text_with_fallback(const std::vector<std::string>& urls, std::string_view label,
                                         std::uint64_t max_bytes, std::chrono::milliseconds timeout) {
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string& url = urls[i];
        if (i > 0) {
            base::log::warn(log_target, "{} failed on prior URL, trying fallback: {}", label, url);
        }
        auto body = get(url, max_bytes, timeout, "read highlight package response body failed: ");
        if (body) {
            return Fetched{std::move(*body), url};
        }
        const std::string chain = body.error().display_chain();
        base::log::warn(log_target, "fetch {} from {} failed: {}", label, url, chain);
        failures.push_back(url + ": " + chain);
    }
    std::string lines;
    for (const auto& line : failures) {
        lines += (lines.empty() ? "" : "\n") + line;
    }
    return base::err::fail("fetch " + std::string(label) + " failed on all URLs:\n" + lines);
}

// Works like the text variant, but trims URLs, skips blank ones and numbers the attempts for the
// log.
Result<Fetched> download_bytes_with_fallback(const std::vector<std::string>& urls, std::string_view language,
                                             std::uint64_t max_bytes, std::chrono::milliseconds timeout) {
    std::vector<std::string> failures;
    const std::size_t attempts = urls.size();
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string url(base::text::trim(urls[i]));
        if (url.empty()) {
            continue;
        }
        // Counts places in the given list, blanks included: for {"", "a"} the only request is
        // reported as 2/2.
        const std::size_t position = i + 1;
        if (position > 1) {
            base::log::event(base::log::Level::Warn, log_target,
                             "highlight package download failed on prior URL, trying fallback: " + url,
                             {{"lang", language}});
        }
        base::log::event(
            base::log::Level::Debug, log_target, "highlight package: trying download URL",
            {{"kind", "package"}, {"lang", language}, {"attempt", position}, {"attempts", attempts}, {"url", url}});
        auto body = get(url, max_bytes, timeout, "read highlight package body failed: ");
        if (body) {
            return Fetched{std::move(*body), url};
        }
        const std::string chain = body.error().display_chain();
        base::log::warn(log_target, "highlight package download failed [{}/{}] ({}): {}", position, attempts, url,
                        chain);
        failures.push_back("[" + std::to_string(position) + "/" + std::to_string(attempts) + "] " + url + ": " + chain);
    }
    // A success has already returned and a failed request always adds a line, so an empty list
    // here means that no request was made.
    if (failures.empty()) {
        return base::err::fail("no valid download URLs for highlight package " + std::string(language));
    }
    std::string lines;
    for (const auto& line : failures) {
        lines += (lines.empty() ? "" : "\n") + line;
    }
    return base::err::fail("highlight package download failed for " + std::string(language) + " on all URLs:\n" +
                           lines);
}

// Blocks the caller until the work is done, so the work may refer to the caller's local variables.
// Exceptions derived from std::exception come back as errors.
Result<void> run_on_http_thread(const std::function<Result<void>()>& work) {
    Result<void> result = base::err::fail("highlight package thread ended without a result");
    try {
        // The jthread joins when the try block ends. That makes the worker's write to result
        // complete before the return below reads it.
        std::jthread thread([&] {
            try {
                result = work();
            } catch (const std::exception& e) {
                // An exception that left the thread function would end the whole process, so it is
                // turned into an error inside the thread.
                result = base::err::fail(std::string("highlight package work failed: ") + e.what());
            }
        });
    } catch (const std::system_error& e) {
        // Reached when the system cannot start a thread; the work has not run in that case.
        return base::err::fail(std::string("start highlight package thread failed: ") + e.what());
    }
    return result;
}

}  // namespace vantle_publish_core::render::code_highlight::packages
