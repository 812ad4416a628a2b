#pragma once
// One file's hits as the JSON object of its record (`FoundedItem`), written straight into a string:
// the search writes one per file with hits, so this is on its hot path.

#include <string>

#include "vnkn_serve/find/records.hpp"

namespace vnkn_serve::find {

// Appends `item` as its record's writer writes it, byte for byte.
void append_found_item(std::string& out, const FoundedItem& item);

}  // namespace vnkn_serve::find
