#pragma once
// Lazy-loading images: a grey SVG placeholder of the image's size in `src`, the real
// source in `data-src`.

#include <cstdint>
#include <map>
#include <string>

namespace vantle_markdown::extend::img {

std::string image_holder_src(std::uint64_t width, std::uint64_t height);

void update_image_lazy_load_attrs(std::map<std::string, std::string>& attrs, std::uint64_t width, std::uint64_t height,
                                  std::string src);

}  // namespace vantle_markdown::extend::img
