/*
 * Holds the plain data side of HTTP messages: header lookup, splitting a request target, and
 * ready-made responses. Header names compare without regard to case, and several entries may share
 * a name. The lookups return views into the object they are called on, so a view ends when that
 * object goes or its strings change.
 */
#include "base/http/message.hpp"

#include <algorithm>

#include "base/text/case.hpp"

namespace base::http {

namespace {

bool same_name(std::string_view a, std::string_view b) { return text::eq_ignore_ascii_case(a, b); }

}  // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    };
    // The media type before the first semicolon is skipped. `text/html; Charset="utf-8"` yields
    // `utf-8`: the name matches in any case and one pair of quotes is removed.
    std::size_t semicolon = content_type.find(';');
    while (semicolon != std::string_view::npos) {
        content_type.remove_prefix(semicolon + 1);
        semicolon = content_type.find(';');
        const std::string_view parameter = trim(content_type.substr(0, semicolon));
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos || !same_name(trim(parameter.substr(0, equals)), "charset")) continue;
        std::string_view value = trim(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // The first charset parameter decides, so an empty one gives none even if another follows.
        if (value.empty()) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [n, v] : entries_)
        if (same_name(n, name)) return std::string_view(v);
    return std::nullopt;
}

// Removes every entry of that name before appending, so the new one goes to the end of the list.
// `name` must not be a view of a name stored here, as the erase would destroy it before it is
// copied.
void Headers::set(std::string_view name, std::string value) {
    std::erase_if(entries_, [&](const Entry& e) { return same_name(e.first, name); });
    entries_.emplace_back(std::string(name), std::move(value));
}

void Headers::add(std::string_view name, std::string value) {
    entries_.emplace_back(std::string(name), std::move(value));
}

std::string_view RequestHead::path() const {
    std::string_view t = target;
    return t.substr(0, t.find('?'));
}

std::string_view RequestHead::query() const {
    // Splits at the first question mark: `/a?b=1?c` has path `/a` and query `b=1?c`. A target
    // without one has an empty query, the same as `/a?`.
    std::string_view t = target;
    auto q = t.find('?');
    return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

Response Response::text(unsigned status, std::string body, std::string_view content_type) {
    Response r;
    r.status = status;
    r.headers.set("content-type", std::string(content_type));
    r.body = std::move(body);
    return r;
}

Response Response::empty(unsigned status) {
    Response r;
    r.status = status;
    return r;
}

Response Response::event_stream(std::shared_ptr<BodyStream> source, std::chrono::milliseconds keep_alive) {
    Response r;
    r.status = 200;
    r.headers.set("content-type", "text/event-stream");
    r.headers.set("cache-control", "no-cache");
    // A line that starts with a colon is a comment in an event stream, so clients skip this
    // keep-alive text.
    r.stream = StreamBody{std::move(source), keep_alive, ":\n\n"};
    return r;
}

std::optional<std::string_view> Request::path_param(std::string_view name) const {
    for (const auto& [n, v] : path_params)
        if (n == name) return std::string_view(v);
    return std::nullopt;
}

}  // namespace base::http
