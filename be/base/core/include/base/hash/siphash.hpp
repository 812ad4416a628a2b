#pragma once
// SipHash-1-3 with a 128-bit key (two 64-bit halves, zero by default), 64-bit output.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base::hash {

class SipHasher13 {
public:
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);

    void write(std::string_view bytes);
    void write_u8(std::uint8_t v);
    // Little-endian, 4 and 8 bytes.
    void write_u32(std::uint32_t v);
    void write_u64(std::uint64_t v);

    // The hash of everything written so far; writing may go on afterwards.
    std::uint64_t finish() const;

private:
    void absorb(std::uint64_t m);

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;    // pending bytes, little-endian
    std::size_t ntail_ = 0;     // how many bytes are pending (0..7)
    std::uint64_t length_ = 0;  // total bytes written
};

// SipHash-1-3 of the bytes with zero keys.
std::uint64_t siphash13(std::string_view bytes);

// The hash of a text as a string key: its bytes followed by one byte 0xFF, zero keys.
std::uint64_t siphash13_str(std::string_view text);

}  // namespace base::hash
