#include "base/image/image.hpp"

namespace base::image {

Image to_rgb(Image image) {
    const std::size_t count = std::size_t{image.width} * image.height;
    const std::size_t n = image.channels;
    if (n == 3 || n < 1 || n > 4 || image.pixels.size() != count * n) return image;
    std::string& p = image.pixels;
    if (n == 4) {
        // Shrinks in place: pixel i moves down from 4i to 3i.
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t c = 0; c < 3; ++c) p[3 * i + c] = p[4 * i + c];
        p.resize(count * 3);
    } else {
        // Grows in place from the end: pixel i moves up from n i to 3i.
        p.resize(count * 3);
        for (std::size_t i = count; i-- > 0;) {
            const char grey = p[n * i];
            p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = grey;
        }
    }
    image.channels = 3;
    return image;
}

}  // namespace base::image
