/*
 * Turns body problems into the form module's rejections, first from the head alone, then from a
 * failed read.
 */
#include "httpd/body_rules.hpp"

#include "base/json/form.hpp"

namespace vnkn_serve::httpd {

namespace form = base::json::form;
using base::http::Response;

namespace {

Response answer(form::FormRejection r) {
    return Response::text(r.status, std::move(r.body), form::rejection_content_type);
}

}  // namespace

std::optional<Response> refuse_json_head(const base::http::RequestHead& head, std::size_t limit) {
    if (auto refused = form::check_content_type(head.headers.get("content-type"))) return answer(std::move(*refused));
    // A length equal to `limit` passes. A request that announces no length passes too, so its
    // excess can only show up during the read, as `TooLarge` in `body_refusal`.
    if (head.content_length && *head.content_length > limit) return answer(form::body_too_large());
    return std::nullopt;
}

Response body_refusal(base::http::BodyError error, std::string_view transport_text) {
    if (error == base::http::BodyError::TooLarge) return answer(form::body_too_large());
    return answer(form::body_failed(transport_text));
}

}  // namespace vnkn_serve::httpd
