#pragma once
// The usual file extension of an image from its first bytes (at most 20 are looked at).

#include <optional>
#include <string_view>

namespace vantle_typst::images::detail {

std::optional<std::string_view> sniff_extension(std::string_view head);

}  // namespace vantle_typst::images::detail
