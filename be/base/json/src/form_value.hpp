#pragma once
// Form reading over a built json::Value: the value-side half of each reader in form.cpp.

#include <string>
#include <string_view>

#include "base/json/form.hpp"

namespace base::json::form::built {

Read<bool> take_null(Context& c);
Read<void> read_string(Context& c, std::string& out);
Read<void> read_bool(Context& c, bool& out);
Read<Number> read_number(Context& c, std::string_view expected);
Read<void> read_list(Context& c, void* list, Read<void> (*element)(Context&, void*, std::size_t));
Read<void> read_map(Context& c, void* map, Read<void> (*entry)(Context&, void*, std::string));
Read<void> read_record(Context& c, void* record, const RecordDesc& desc);
Read<std::size_t> read_variant(Context& c, const VariantsDesc& desc);

}  // namespace base::json::form::built
