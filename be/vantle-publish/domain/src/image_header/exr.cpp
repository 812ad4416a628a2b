// OpenEXR: the dataWindow attribute of the (first) header; other attribute values are skipped
// by offset.

#include <string>

#include "image_header/readers.hpp"

namespace vantle_publish_core::image_header {
namespace {

// Holds for attribute names and type names alike, as both go through read_name.
constexpr std::size_t kMaxName = 255;

// The NUL-terminated text at `pos`; `pos` moves past the NUL.
base::Result<std::string> read_name(HeaderSource& source, std::uint64_t& pos) {
    std::string name;
    while (true) {
        auto c = source.byte(pos++);
        if (!c) return std::unexpected(std::move(c.error()));
        if (*c == 0) return name;
        // Tested after the NUL check, so a text of exactly 255 bytes still passes and a 256th byte
        // fails.
        if (name.size() == kMaxName) return base::err::fail("OpenEXR attribute name too long");
        name.push_back(static_cast<char>(*c));
    }
}

}  // namespace

base::Result<Size> read_exr(HeaderSource& source) {
    auto head = source.at(0, 8);
    if (!head) return std::unexpected(std::move(head.error()));
    if (le32(*head, 0) != 20000630) return base::err::fail("not an OpenEXR file");
    // The attribute list starts after the magic and the 4-byte field behind it, which is read but
    // not checked.
    std::uint64_t pos = 8;
    while (true) {
        auto name = read_name(source, pos);
        if (!name) return std::unexpected(std::move(name.error()));
        // An empty name is the end mark of the attribute list, so no further attribute can follow.
        if (name->empty()) return base::err::fail("OpenEXR header without dataWindow");
        auto type = read_name(source, pos);
        if (!type) return std::unexpected(std::move(type.error()));
        auto size_bytes = source.at(pos, 4);
        if (!size_bytes) return std::unexpected(std::move(size_bytes.error()));
        const std::uint32_t size = le32(*size_bytes, 0);
        pos += 4;
        if (*name == "dataWindow") {
            // A box2i is four 32-bit integers, x_min, y_min, x_max, y_max, hence the 16 bytes.
            if (*type != "box2i" || size != 16) return base::err::fail("OpenEXR dataWindow is not a box2i");
            auto box = source.at(pos, 16);
            if (!box) return std::unexpected(std::move(box.error()));
            const auto x_min = static_cast<std::int32_t>(le32(*box, 0)),
                       y_min = static_cast<std::int32_t>(le32(*box, 4));
            const auto x_max = static_cast<std::int32_t>(le32(*box, 8)),
                       y_max = static_cast<std::int32_t>(le32(*box, 12));
            if (x_max < x_min || y_max < y_min) return base::err::fail("OpenEXR dataWindow is empty");
            // Both corners belong to the window, so x from 0 to 1919 is 1920 wide. The sum is done
            // in 64 bits because the corners may be far apart: the full int32 range gives
            // 4294967296, which nonzero rejects.
            return nonzero(std::int64_t{x_max} - x_min + 1, std::int64_t{y_max} - y_min + 1);
        }
        // A size that leads past the end of the file makes the next read_name fail.
        pos += size;
    }
}

}  // namespace vantle_publish_core::image_header
