#pragma once
// SHA-256 and MD5 digests, one-shot and streaming.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base::hash {

enum class Algorithm { Sha256, Md5 };

// Streaming digest: feed bytes with update(), then finish() once.
class Digest {
public:
    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;

    void update(std::string_view bytes);
    void update(std::span<const std::uint8_t> bytes);
    // The raw digest (32 bytes for SHA-256, 16 for MD5). The digest starts afresh afterwards.
    std::vector<std::uint8_t> finish();
    // The digest as lower-case hexadecimal.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

std::string sha256_hex(std::string_view bytes);
std::string md5_hex(std::string_view bytes);

}  // namespace base::hash
