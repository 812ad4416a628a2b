#include "find/written_hits.hpp"

#include "base/json/writer.hpp"
#include "envelopes/envelopes.hpp"
#include "find/found_json.hpp"

namespace vnkn_serve::httpd {

std::string found_item_json(const find::FoundedItem& item) {
    std::string out;
    find::append_found_item(out, item);
    return out;
}

base::http::Response found_answer(const std::vector<std::string>& items) {
    return write_response(200, false, [&](base::json::Writer& w) {
        w.begin_object();
        w.key("ok").boolean(true);
        w.key("data").begin_object();
        w.key("items").begin_array();
        for (const auto& item : items) w.raw_json(item);
        w.end_array();
        w.end_object();
        w.end_object();
    });
}

}  // namespace vnkn_serve::httpd
