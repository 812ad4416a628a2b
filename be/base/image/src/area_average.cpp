// The area-average scaler: a destination pixel is the mean of the source area it covers, source
// pixels on its edges counted by the fraction that lies inside. Separable: each source row is
// reduced along x once per destination row it reaches (at most twice when shrinking), and the
// reduced rows are summed along y, so no intermediate image is held.

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/image/image.hpp"

namespace base::image {

namespace {

// The source pixels and weights of one destination pixel along one axis.
struct Span {
    std::uint32_t first = 0;
    std::vector<float> weights;
};

std::vector<Span> spans_of(std::uint32_t in, std::uint32_t out) {
    const double scale = static_cast<double>(in) / out;
    std::vector<Span> spans(out);
    for (std::uint32_t i = 0; i < out; ++i) {
        const double lo = i * scale;
        const double hi = std::min<double>(in, (i + 1) * scale);
        const auto first = static_cast<std::uint32_t>(lo);
        const auto end = std::min<std::uint32_t>(in, static_cast<std::uint32_t>(std::ceil(hi)));
        Span& span = spans[i];
        span.first = first;
        const double area = hi - lo;
        for (std::uint32_t k = first; k < std::max(end, first + 1); ++k) {
            const double covered = std::min<double>(hi, k + 1) - std::max<double>(lo, k);
            span.weights.push_back(static_cast<float>(std::max(covered, 0.0) / area));
        }
    }
    return spans;
}

}  // namespace

Result<Image> resize_area(const Image& image, Size target) {
    if (target.width == 0 || target.height == 0)
        return base::err::fail("empty target size " + std::to_string(target.width) + "x" + std::to_string(target.height));
    const std::size_t channels = image.channels;
    if (channels < 1 || channels > 4 || image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t{image.width} * image.height * channels)
        return base::err::fail("pixel buffer of " + std::to_string(image.pixels.size()) + " bytes does not fit " +
                               std::to_string(image.width) + "x" + std::to_string(image.height) + " with " +
                               std::to_string(channels) + " channels");
    const auto columns = spans_of(image.width, target.width);
    const auto rows = spans_of(image.height, target.height);
    const std::size_t row_values = std::size_t{target.width} * channels;
    std::vector<float> reduced(row_values);
    std::vector<float> sum(row_values);
    Image out;
    out.width = target.width;
    out.height = target.height;
    out.channels = image.channels;
    out.pixels.resize(row_values * target.height);
    const auto* src = reinterpret_cast<const unsigned char*>(image.pixels.data());
    auto* dst = reinterpret_cast<unsigned char*>(out.pixels.data());
    for (std::uint32_t y = 0; y < target.height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const Span& row_span = rows[y];
        for (std::size_t r = 0; r < row_span.weights.size(); ++r) {
            const unsigned char* line = src + (std::size_t{row_span.first} + r) * image.width * channels;
            for (std::uint32_t x = 0; x < target.width; ++x) {
                const Span& col = columns[x];
                const unsigned char* p = line + std::size_t{col.first} * channels;
                float acc[4] = {0, 0, 0, 0};
                for (const float w : col.weights) {
                    for (std::size_t c = 0; c < channels; ++c) acc[c] += w * p[c];
                    p += channels;
                }
                for (std::size_t c = 0; c < channels; ++c) reduced[x * channels + c] = acc[c];
            }
            const float wy = row_span.weights[r];
            for (std::size_t i = 0; i < row_values; ++i) sum[i] += wy * reduced[i];
        }
        unsigned char* out_line = dst + std::size_t{y} * row_values;
        for (std::size_t i = 0; i < row_values; ++i)
            out_line[i] = static_cast<unsigned char>(std::clamp(sum[i] + 0.5f, 0.0f, 255.0f));
    }
    return out;
}

}  // namespace base::image
