#include "find/written_hits.hpp"

#include "envelopes/envelopes.hpp"

namespace vnkn_serve::httpd {

namespace {

constexpr std::string_view kHead = R"({"ok":true,"data":{"items":[)", kTail = "]}}";

}  // namespace

FoundAnswer::FoundAnswer() : body_(kHead) {}

void FoundAnswer::add(std::string_view items) {
    // The answer may run to tens of megabytes.
    if (failed_) return;
    try {
        if (!empty_) body_ += ',';
        body_ += items;
        empty_ = false;
    } catch (const std::bad_alloc&) {
        failed_ = true;
    } catch (const std::length_error&) {
        failed_ = true;
    }
    if (failed_) std::string().swap(body_);
}

base::http::Response FoundAnswer::finish() && {
    if (failed_) return write_failed(500);
    body_ += kTail;
    return json_response(200, std::move(body_));
}

}  // namespace vnkn_serve::httpd
