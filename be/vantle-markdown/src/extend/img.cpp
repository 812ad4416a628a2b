#include "vantle_markdown/extend/img.hpp"

#include <string_view>

namespace vantle_markdown::extend::img {
namespace {

constexpr std::string_view placeholder =
    "data:image/svg+xml,%3Csvg preserveAspectRatio='none' width='${w}' height='${h}' viewBox='0 0 1024 1024' "
    "xmlns='http://www.w3.org/2000/svg' %3E%3Crect fill='%23eeeeee' width='1024' height='1024' /%3E%3C/svg%3E";

void replace_all(std::string& text, std::string_view pattern, std::string_view value) {
    for (std::size_t pos = text.find(pattern); pos != std::string::npos; pos = text.find(pattern, pos + value.size())) {
        text.replace(pos, pattern.size(), value);
    }
}

}  // namespace

std::string image_holder_src(std::uint64_t width, std::uint64_t height) {
    std::string src(placeholder);
    replace_all(src, "${w}", std::to_string(width));
    replace_all(src, "${h}", std::to_string(height));
    return src;
}

void update_image_lazy_load_attrs(std::map<std::string, std::string>& attrs, std::uint64_t width, std::uint64_t height,
                                  std::string src) {
    attrs["src"] = image_holder_src(width, height);
    attrs["data-src"] = std::move(src);
}

}  // namespace vantle_markdown::extend::img
