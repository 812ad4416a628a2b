/*
 * Fills an image's attributes for lazy loading: src shows a light grey inline SVG of the given
 * size, while the real address waits in data-src.
 */
#include "vantle_markdown/extend/img.hpp"

#include <string_view>

#include "base/text/replace.hpp"

namespace vantle_markdown::extend::img {
namespace {

// The drawing is a 1024 square; preserveAspectRatio none lets it stretch to the width and height
// put in.
constexpr std::string_view placeholder =
    "data:image/svg+xml,%3Csvg preserveAspectRatio='none' width='${w}' height='${h}' viewBox='0 0 1024 1024' "
    "xmlns='http://www.w3.org/2000/svg' %3E%3Crect fill='%23eeeeee' width='1024' height='1024' /%3E%3C/svg%3E";

}  // namespace

std::string image_holder_src(std::uint64_t width, std::uint64_t height) {
    return base::text::replace_all(base::text::replace_all(placeholder, "${w}", std::to_string(width)), "${h}",
                                   std::to_string(height));
}

// Entries already under src or data-src are overwritten; other attributes stay.
void update_image_lazy_load_attrs(std::map<std::string, std::string>& attrs, std::uint64_t width, std::uint64_t height,
                                  std::string src) {
    attrs["src"] = image_holder_src(width, height);
    attrs["data-src"] = std::move(src);
}

}  // namespace vantle_markdown::extend::img
