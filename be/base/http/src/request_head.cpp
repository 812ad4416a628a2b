/*
 * Copies a parsed request head into the program's own type and decides whether its framing can be
 * relied on. `head_of` keeps repeated fields as separate entries, which `ambiguous_head` needs in
 * order to count them.
 */
#include "request_head.hpp"

#include <string>

#include "base/text/case.hpp"

namespace base::http {

namespace {

// True when a Transfer-Encoding list names exactly one coding, chunked (empty elements aside).
bool lone_chunked(std::string_view codings) {
    // `, Chunked,` passes, since empty items are skipped and case is ignored. `chunked, chunked`
    // counts 2 and `gzip, chunked` sets `other`, so both fail.
    int chunked = 0;
    bool other = false;
    while (!codings.empty()) {
        auto comma = codings.find(',');
        std::string_view item = codings.substr(0, comma);
        codings.remove_prefix(comma == std::string_view::npos ? codings.size() : comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (item.empty()) continue;
        if (text::eq_ignore_ascii_case(item, "chunked"))
            ++chunked;
        else
            other = true;
    }
    return chunked == 1 && !other;
}

}  // namespace

RequestHead head_of(const HeadParser& parser) {
    const auto& req = parser.get();
    RequestHead head;
    head.method = std::string(req.method_string());
    head.target = std::string(req.target());
    head.version = req.version();
    for (const auto& field : req) head.headers.add(std::string(field.name_string()), std::string(field.value()));
    // Left unset when the head has no Content-Length, which differs from a length of 0.
    if (auto len = parser.content_length()) head.content_length = *len;
    head.chunked = parser.chunked();
    if (auto expect = head.headers.get("expect"))
        head.expect_continue = text::eq_ignore_ascii_case(*expect, "100-continue");
    return head;
}

std::optional<std::string_view> ambiguous_head(const RequestHead& head) {
    std::size_t hosts = 0;
    bool length = false;
    bool coded = false;
    std::string codings;
    for (const auto& [name, value] : head.headers.entries()) {
        if (text::eq_ignore_ascii_case(name, "host")) {
            ++hosts;
        } else if (text::eq_ignore_ascii_case(name, "content-length")) {
            length = true;
        } else if (text::eq_ignore_ascii_case(name, "transfer-encoding")) {
            // Repeated Transfer-Encoding fields form one list, so `gzip` and `chunked` on two
            // lines are judged as `gzip,chunked` and refused.
            if (coded) codings += ',';
            codings += value;
            coded = true;
        }
    }
    if (hosts > 1) return "more than one Host header";
    if (!coded) return std::nullopt;
    if (length) return "Content-Length beside Transfer-Encoding";
    // The parser must agree as well: it decides how the body is really read, so a head that it
    // does not treat as chunked is refused. The returned texts are literals and outlive the head.
    if (!lone_chunked(codings) || !head.chunked) return "a transfer coding other than a lone chunked";
    return std::nullopt;
}

}  // namespace base::http
