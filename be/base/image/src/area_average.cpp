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

// The source pixels and weights each destination pixel along one axis is made of.
struct Spans {
    std::vector<std::uint32_t> first;  // per destination pixel: its first source pixel
    std::vector<std::uint32_t> begin;  // per destination pixel and one more: its range in `weight`
    std::vector<float> weight;
};

Spans spans_of(std::uint32_t in, std::uint32_t out) {
    const double scale = static_cast<double>(in) / out;
    Spans spans;
    spans.first.reserve(out);
    spans.begin.reserve(out + 1);
    for (std::uint32_t i = 0; i < out; ++i) {
        const double lo = i * scale;
        const double hi = std::min<double>(in, (i + 1) * scale);
        const auto first = static_cast<std::uint32_t>(lo);
        const auto end = std::max(first + 1, std::min<std::uint32_t>(in, static_cast<std::uint32_t>(std::ceil(hi))));
        spans.first.push_back(first);
        spans.begin.push_back(static_cast<std::uint32_t>(spans.weight.size()));
        const double area = hi - lo;
        for (std::uint32_t k = first; k < end; ++k) {
            const double covered = std::min<double>(hi, k + 1) - std::max<double>(lo, k);
            spans.weight.push_back(static_cast<float>(std::max(covered, 0.0) / area));
        }
    }
    spans.begin.push_back(static_cast<std::uint32_t>(spans.weight.size()));
    return spans;
}

// One source row reduced along x into `reduced` (the destination's width times the channels).
template <std::size_t Channels>
void reduce_row(const unsigned char* line, const Spans& columns, float* reduced) {
    const std::size_t width = columns.first.size();
    for (std::size_t x = 0; x < width; ++x) {
        const unsigned char* p = line + std::size_t{columns.first[x]} * Channels;
        float acc[Channels] = {};
        for (std::uint32_t k = columns.begin[x]; k < columns.begin[x + 1]; ++k) {
            const float w = columns.weight[k];
#pragma GCC unroll 4
            for (std::size_t c = 0; c < Channels; ++c) acc[c] += w * static_cast<float>(p[c]);
            p += Channels;
        }
#pragma GCC unroll 4
        for (std::size_t c = 0; c < Channels; ++c) reduced[x * Channels + c] = acc[c];
    }
}

template <std::size_t Channels>
void resize_rows(const Image& image, const Spans& columns, const Spans& rows, Image& out) {
    const std::size_t row_values = std::size_t{out.width} * Channels;
    std::vector<float> reduced(row_values);
    std::vector<float> sum(row_values);
    const auto* src = reinterpret_cast<const unsigned char*>(image.pixels.data());
    auto* dst = reinterpret_cast<unsigned char*>(out.pixels.data());
    const std::size_t source_row = std::size_t{image.width} * Channels;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        std::size_t r = rows.first[y];
        for (std::uint32_t k = rows.begin[y]; k < rows.begin[y + 1]; ++k, ++r) {
            reduce_row<Channels>(src + r * source_row, columns, reduced.data());
            const float wy = rows.weight[k];
            for (std::size_t i = 0; i < row_values; ++i) sum[i] += wy * reduced[i];
        }
        unsigned char* out_line = dst + std::size_t{y} * row_values;
        for (std::size_t i = 0; i < row_values; ++i)
            out_line[i] = static_cast<unsigned char>(std::clamp(sum[i] + 0.5f, 0.0f, 255.0f));
    }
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
    const Spans columns = spans_of(image.width, target.width);
    const Spans rows = spans_of(image.height, target.height);
    Image out;
    out.width = target.width;
    out.height = target.height;
    out.channels = image.channels;
    out.pixels.resize(std::size_t{target.width} * target.height * channels);
    switch (channels) {
        case 1: resize_rows<1>(image, columns, rows, out); break;
        case 2: resize_rows<2>(image, columns, rows, out); break;
        case 3: resize_rows<3>(image, columns, rows, out); break;
        default: resize_rows<4>(image, columns, rows, out); break;
    }
    return out;
}

}  // namespace base::image
