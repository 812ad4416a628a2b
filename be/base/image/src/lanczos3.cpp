// The separable Lanczos3 resampler on 8-bit RGB: rows are filtered vertically into one row of the
// source's width, which is then filtered horizontally, so no full intermediate image is held.
// Weights are fixed-point numbers with 22 fractional bits (the sum of a tap set's magnitudes stays
// below 1.3, so 255 times it fits a 32-bit accumulator); each pass rounds to 8 bits.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "base/image/image.hpp"

namespace base::image {

namespace {

constexpr int kFractionBits = 22;
constexpr std::int32_t kHalf = 1 << (kFractionBits - 1);
// Above this the weight tables are refused (a side of millions of pixels).
constexpr std::size_t kMaxTableBytes = 256u << 20;
// Columns accumulated at once by the vertical pass: their sums fill half of a 32 KiB data cache.
constexpr std::size_t kColumnBlock = 4096;

double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The source pixels and weights each destination pixel along one axis is made of.
struct Taps {
    std::vector<std::uint32_t> first;  // per destination pixel: its first source pixel
    std::vector<std::uint32_t> begin;  // per destination pixel and one more: its range in `weight`
    std::vector<std::int32_t> weight;
};

std::size_t taps_bytes(std::uint32_t in, std::uint32_t out) {
    const double scale = std::max(static_cast<double>(in) / out, 1.0);
    return static_cast<std::size_t>((2 * std::ceil(3.0 * scale) + 1) * out) * sizeof(std::int32_t) +
           8 * std::size_t{out};
}

Taps taps_of(std::uint32_t in, std::uint32_t out) {
    const double scale = static_cast<double>(in) / out;
    const double filter_scale = std::max(scale, 1.0);
    const double support = 3.0 * filter_scale;
    Taps taps;
    taps.first.reserve(out);
    taps.begin.reserve(out + 1);
    std::vector<double> w;
    for (std::uint32_t i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(center - support + 0.5)));
        const auto hi = static_cast<std::int64_t>(std::min<double>(in, std::floor(center + support + 0.5)));
        w.clear();
        double sum = 0;
        for (std::int64_t k = lo; k < hi; ++k) {
            w.push_back(lanczos3((k + 0.5 - center) / filter_scale));
            sum += w.back();
        }
        taps.first.push_back(static_cast<std::uint32_t>(lo));
        taps.begin.push_back(static_cast<std::uint32_t>(taps.weight.size()));
        for (double v : w)
            taps.weight.push_back(static_cast<std::int32_t>(std::lround(v / sum * (1 << kFractionBits))));
    }
    taps.begin.push_back(static_cast<std::uint32_t>(taps.weight.size()));
    return taps;
}

unsigned char clip8(std::int32_t v) { return static_cast<unsigned char>(std::clamp(v >> kFractionBits, 0, 255)); }

// Destination row `y` of the vertical pass over `columns` samples of `src` (rows of `stride`).
// Four taps are added per sweep over the accumulators, which keeps them in the cache's fastest
// level; the sums are the same as tap by tap (integers, and no partial sum leaves 32 bits). Made
// for AVX2 as well, chosen when the processor has it.
[[gnu::target_clones("avx2", "default")]] void vertical(const unsigned char* src, std::size_t stride,
                                                        std::size_t columns, const Taps& taps, std::uint32_t y,
                                                        unsigned char* out, std::int32_t* acc) {
    const std::uint32_t first = taps.first[y], begin = taps.begin[y], end = taps.begin[y + 1];
    for (std::size_t c0 = 0; c0 < columns; c0 += kColumnBlock) {
        const std::size_t n = std::min(kColumnBlock, columns - c0);
        std::int32_t* __restrict sum = acc;
        for (std::size_t i = 0; i < n; ++i) sum[i] = kHalf;
        std::uint32_t k = begin;
        for (; k + 4 <= end; k += 4) {
            const unsigned char* __restrict r0 = src + (first + (k - begin)) * stride + c0;
            const unsigned char* __restrict r1 = r0 + stride;
            const unsigned char* __restrict r2 = r1 + stride;
            const unsigned char* __restrict r3 = r2 + stride;
            const std::int32_t w0 = taps.weight[k], w1 = taps.weight[k + 1], w2 = taps.weight[k + 2],
                               w3 = taps.weight[k + 3];
            for (std::size_t i = 0; i < n; ++i) sum[i] += w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i];
        }
        for (; k < end; ++k) {
            const unsigned char* __restrict row = src + (first + (k - begin)) * stride + c0;
            const std::int32_t w = taps.weight[k];
            for (std::size_t i = 0; i < n; ++i) sum[i] += w * row[i];
        }
        for (std::size_t i = 0; i < n; ++i) out[c0 + i] = clip8(sum[i]);
    }
}

// The RGB row `row` of `width` pixels with a fourth, unused sample per pixel.
void widen(const unsigned char* row, std::uint32_t width, unsigned char* wide) {
    for (std::uint32_t x = 0; x < width; ++x) {
        wide[4 * x] = row[3 * x];
        wide[4 * x + 1] = row[3 * x + 1];
        wide[4 * x + 2] = row[3 * x + 2];
        wide[4 * x + 3] = 0;
    }
}

// One widened row filtered horizontally into RGB, a pixel's three sums kept apart.
void horizontal_plain(const unsigned char* wide, const Taps& taps, std::uint32_t width, unsigned char* out) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned char* p = wide + std::size_t{taps.first[x]} * 4;
        const std::int32_t* w = taps.weight.data() + taps.begin[x];
        const std::uint32_t count = taps.begin[x + 1] - taps.begin[x];
        std::int32_t r = kHalf, g = kHalf, b = kHalf;
        for (std::uint32_t k = 0; k < count; ++k, p += 4) {
            r += w[k] * p[0];
            g += w[k] * p[1];
            b += w[k] * p[2];
        }
        out[3 * x] = clip8(r);
        out[3 * x + 1] = clip8(g);
        out[3 * x + 2] = clip8(b);
    }
}

// The same sums with AVX2: two taps of a pixel's four samples at once, then the halves added.
[[gnu::target("avx2")]] void horizontal_avx2(const unsigned char* wide, const Taps& taps, const std::int32_t* fourfold,
                                             std::uint32_t width, unsigned char* out) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned char* p = wide + std::size_t{taps.first[x]} * 4;
        const std::int32_t* w = taps.weight.data() + taps.begin[x];
        const std::uint32_t count = taps.begin[x + 1] - taps.begin[x];
        __m256i pair_sum = _mm256_setzero_si256();
        std::uint32_t k = 0;
        for (; k + 2 <= count; k += 2) {
            std::int64_t two;
            std::memcpy(&two, p + 4 * k, sizeof two);
            const __m256i samples = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(two));
            const __m256i weights =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fourfold + 4 * (std::size_t{taps.begin[x]} + k)));
            pair_sum = _mm256_add_epi32(pair_sum, _mm256_mullo_epi32(samples, weights));
        }
        __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(pair_sum), _mm256_extracti128_si256(pair_sum, 1));
        sum = _mm_add_epi32(sum, _mm_set1_epi32(kHalf));
        if (k < count) {
            std::int32_t one;
            std::memcpy(&one, p + 4 * k, sizeof one);
            sum = _mm_add_epi32(sum, _mm_mullo_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(one)), _mm_set1_epi32(w[k])));
        }
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
        out[3 * x] = clip8(lanes[0]);
        out[3 * x + 1] = clip8(lanes[1]);
        out[3 * x + 2] = clip8(lanes[2]);
    }
}

// One RGB row filtered horizontally, through `wide` (a widened copy of it).
// `fourfold` holds every weight four times over, for the AVX2 pass (empty without AVX2).
void horizontal(const unsigned char* row, std::uint32_t row_width, const Taps& taps,
                const std::vector<std::int32_t>& fourfold, std::uint32_t width, unsigned char* out,
                unsigned char* wide) {
    widen(row, row_width, wide);
    if (!fourfold.empty())
        horizontal_avx2(wide, taps, fourfold.data(), width, out);
    else
        horizontal_plain(wide, taps, width, out);
}

}  // namespace

Result<void> check_rgb(const Image& rgb) {
    if (rgb.channels != 3 || rgb.pixels.size() != std::size_t{rgb.width} * rgb.height * 3)
        return base::err::fail("pixel buffer of " + std::to_string(rgb.pixels.size()) + " bytes does not fit " +
                               std::to_string(rgb.width) + "x" + std::to_string(rgb.height) + " RGB");
    return {};
}

Result<Image> resize_lanczos3(const Image& rgb, Size target) {
    if (auto fits = check_rgb(rgb); !fits) return std::unexpected(std::move(fits.error()));
    if (target.width == 0 || target.height == 0 || rgb.width == 0 || rgb.height == 0)
        return base::err::fail("empty target size " + std::to_string(target.width) + "x" +
                               std::to_string(target.height));
    const std::size_t table = taps_bytes(rgb.width, target.width) + taps_bytes(rgb.height, target.height);
    if (table > kMaxTableBytes)
        return base::err::fail("filter tables of " + std::to_string(table) + " bytes exceed " +
                               std::to_string(kMaxTableBytes) + " bytes");
    const bool same_width = rgb.width == target.width, same_height = rgb.height == target.height;
    const Taps across = same_width ? Taps{} : taps_of(rgb.width, target.width);
    const Taps down = same_height ? Taps{} : taps_of(rgb.height, target.height);
    const std::size_t src_stride = std::size_t{rgb.width} * 3, out_stride = std::size_t{target.width} * 3;
    Image out{target.width, target.height, 3, std::string(out_stride * target.height, '\0')};
    const auto* src = reinterpret_cast<const unsigned char*>(rgb.pixels.data());
    auto* dst = reinterpret_cast<unsigned char*>(out.pixels.data());
    std::vector<unsigned char> row(same_height ? 0 : src_stride);
    std::vector<std::int32_t> acc(same_height ? 0 : std::min(kColumnBlock, src_stride));
    std::vector<unsigned char> wide(same_width ? 0 : std::size_t{rgb.width} * 4);
    static const bool avx2 = __builtin_cpu_supports("avx2");
    std::vector<std::int32_t> fourfold;
    if (avx2 && !same_width) {
        fourfold.reserve(across.weight.size() * 4);
        for (std::int32_t w : across.weight) fourfold.insert(fourfold.end(), 4, w);
    }
    for (std::uint32_t y = 0; y < target.height; ++y) {
        const unsigned char* filtered = src + y * src_stride;
        if (!same_height) {
            vertical(src, src_stride, src_stride, down, y, row.data(), acc.data());
            filtered = row.data();
        }
        if (same_width)
            std::copy_n(filtered, out_stride, dst + y * out_stride);
        else
            horizontal(filtered, rgb.width, across, fourfold, target.width, dst + y * out_stride, wide.data());
    }
    return out;
}

}  // namespace base::image
