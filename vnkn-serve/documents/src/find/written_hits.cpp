#include "find/written_hits.hpp"

#include "envelopes/envelopes.hpp"
#include "find/found_json.hpp"

namespace vnkn_serve::httpd {

std::string found_item_json(const find::FoundedItem& item) {
    std::string out;
    find::append_found_item(out, item);
    return out;
}

base::http::Response found_answer(const std::vector<std::string>& items) {
    // Written in one piece of the size it takes: the answer may run to tens of megabytes.
    constexpr std::string_view head = R"({"ok":true,"data":{"items":[)", tail = "]}}";
    std::size_t size = head.size() + tail.size();
    for (const auto& item : items) size += item.size() + 1;
    std::string body;
    try {
        body.reserve(size);
    } catch (const std::bad_alloc&) {
        return write_failed(500);
    } catch (const std::length_error&) {
        return write_failed(500);
    }
    body += head;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) body += ',';
        body += items[i];
    }
    body += tail;
    return json_response(200, std::move(body));
}

}  // namespace vnkn_serve::httpd
