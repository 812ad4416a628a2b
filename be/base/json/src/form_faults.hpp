#pragma once
// Faults and trail segments shared by the form readers over text and over built values.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json/form.hpp"
#include "base/text/number.hpp"

namespace base::json::form::detail {

inline Segment key_segment(std::string_view key) { return Segment{Segment::Kind::Key, std::string(key), 0}; }
inline Segment index_segment(std::size_t i) { return Segment{Segment::Kind::Index, {}, i}; }

inline Fault data_fault(std::string message) { return Fault{FaultClass::Data, std::move(message), Fault::unplaced}; }

// "invalid length {n}, expected {expected}"
inline Fault invalid_length(std::size_t n, std::string_view expected) {
    std::string message = "invalid length ";
    text::append_u64(message, n);
    message += ", expected ";
    message += expected;
    return data_fault(std::move(message));
}

}  // namespace base::json::form::detail
