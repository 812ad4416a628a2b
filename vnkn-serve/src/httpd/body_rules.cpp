/*
 * Decides whether a request may be read as a JSON body and words the plain text refusals.
 * refuse_json_head looks only at the head, before the body is read, and body_refusal turns a
 * failed read into a reply. Both use the same 413 text, so a client can't tell whether the
 * declared or the actual length was too great.
 */
#include "httpd/body_rules.hpp"

#include <fmt/format.h>

namespace vnkn_serve::httpd {

using base::http::Response;

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Holds for a non-empty run of visible ASCII without separators. Because '/' is a separator, a
// second slash in a media type makes its subtype fail here.
bool token(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= ' ' || c >= 0x7f || std::string_view("()<>@,;:\\\"/[]?=").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    return true;
}

std::string lower(std::string_view s) {
    std::string out;
    for (char c : s) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
}

// A media type of type "application" whose subtype is "json" or ends in the suffix "+json".
bool is_json_media_type(std::string_view value) {
    auto semi = value.find(';');
    std::string essence = lower(trim(value.substr(0, semi)));
    auto slash = essence.find('/');
    if (slash == std::string::npos) return false;
    std::string_view type = std::string_view(essence).substr(0, slash);
    std::string_view subtype = std::string_view(essence).substr(slash + 1);
    if (!token(type) || !token(subtype)) return false;
    // Each round cuts off the part already read, so semi is again an offset into the shortened
    // value. With "application/json; charset=utf-8" the one parameter is "charset=utf-8"; a
    // trailing ';' gives an empty parameter and is accepted, but "charset=" is refused.
    while (semi != std::string_view::npos) {
        value.remove_prefix(semi + 1);
        semi = value.find(';');
        std::string_view param = trim(value.substr(0, semi));
        if (param.empty()) continue;
        auto eq = param.find('=');
        if (eq == std::string_view::npos || !token(param.substr(0, eq)) || eq + 1 == param.size()) return false;
    }
    return type == "application" && (subtype == "json" || subtype.ends_with("+json"));
}

Response plain(unsigned status, std::string text) { return Response::text(status, std::move(text)); }

}  // namespace

std::optional<Response> refuse_json_head(const base::http::RequestHead& head, std::size_t limit) {
    auto content_type = head.headers.get("content-type");
    if (!content_type || !is_json_media_type(*content_type))
        return plain(415, "Expected request with `Content-Type: application/json`");
    // A length equal to the limit passes, and so does a head that declares no length.
    if (head.content_length && *head.content_length > limit)
        return body_refusal(base::http::BodyError::TooLarge, {});
    return std::nullopt;
}

Response body_refusal(base::http::BodyError error, std::string_view transport_text) {
    if (error == base::http::BodyError::TooLarge)
        return plain(413, "Failed to buffer the request body: length limit exceeded");
    return plain(400, fmt::format("Failed to buffer the request body: {}", transport_text));
}

}  // namespace vnkn_serve::httpd
