#pragma once
// The batch answer of a search written in parts: each file's hits as JSON, written on the thread
// that searched the file, and the success envelope around them, byte for byte as the envelope of
// the same items (OkFind) is written whole.

#include <string>
#include <string_view>

#include "base/http/message.hpp"
#include "vnkn_serve/find/records.hpp"

namespace vnkn_serve::httpd {

// The answer joined as the items come, so no item waits for the search's end to be copied and let
// go of.
class FoundAnswer {
public:
    FoundAnswer();
    // Appends items written by find::append_found_item, several joined by commas or one.
    void add(std::string_view items);
    // 200 with {"ok":true,"data":{"items":[…]}} around the items in the order they were added; the
    // 500 of a failed write when memory ran out while it was built.
    base::http::Response finish() &&;

private:
    std::string body_;
    bool empty_ = true;
    bool failed_ = false;
};

}  // namespace vnkn_serve::httpd
