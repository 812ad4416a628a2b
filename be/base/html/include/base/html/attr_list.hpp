#pragma once
// An element's attribute list held outside a Dom, kept in attribute order as the Dom keeps it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/html/dom.hpp"

namespace base::html {

// The value of the attribute with no namespace and this name.
std::optional<std::string_view> find_attr(std::span<const Attribute> list, std::string_view name);
// Bisects the sorted list: an existing attribute keeps its place, a new one is inserted in order.
void set_attr(std::vector<Attribute>& list, Attribute attribute);
// Removes the attribute with no namespace and this name; false when there is none.
bool remove_attr(std::vector<Attribute>& list, std::string_view name);

}  // namespace base::html
