#pragma once
// The batch answer of a search written in parts: each file's hits as JSON, written on the thread
// that searched the file, and the success envelope around them, byte for byte as the envelope of
// the same items (OkFind) is written whole.

#include <string>
#include <vector>

#include "base/http/message.hpp"
#include "vnkn_serve/find/records.hpp"

namespace vnkn_serve::httpd {

// The compact JSON of one file's hits.
std::string found_item_json(const find::FoundedItem& item);

// 200 with {"ok":true,"data":{"items":[…]}} around the items written by found_item_json.
base::http::Response found_answer(const std::vector<std::string>& items);

}  // namespace vnkn_serve::httpd
