#include "base/http/message.hpp"

#include <algorithm>

#include "base/text/case.hpp"

namespace base::http {

namespace {

bool same_name(std::string_view a, std::string_view b) { return text::eq_ignore_ascii_case(a, b); }

}  // namespace

std::optional<std::string_view> Headers::get(std::string_view name) const {
    for (const auto& [n, v] : entries_)
        if (same_name(n, name)) return std::string_view(v);
    return std::nullopt;
}

void Headers::set(std::string_view name, std::string value) {
    std::erase_if(entries_, [&](const Entry& e) { return same_name(e.first, name); });
    entries_.emplace_back(std::string(name), std::move(value));
}

void Headers::add(std::string_view name, std::string value) { entries_.emplace_back(std::string(name), std::move(value)); }

std::string_view RequestHead::path() const {
    std::string_view t = target;
    return t.substr(0, t.find('?'));
}

std::string_view RequestHead::query() const {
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

}  // namespace base::http
