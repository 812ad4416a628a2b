#include "base/hash/digest.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace base::hash {
namespace {

// The algorithm fetched from its provider once per process: a fetch per use costs more than
// hashing a short text. Kept until the process ends, so threads still hashing during exit never
// meet a freed one.
const EVP_MD* algorithm_of(Algorithm a) {
    static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (a == Algorithm::Sha256) return sha256 ? sha256 : EVP_sha256();
    return md5 ? md5 : EVP_md5();
}

}  // namespace

struct Digest::State {
    struct CtxFree {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    const EVP_MD* md;
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx{EVP_MD_CTX_new()};

    explicit State(Algorithm a) : md(algorithm_of(a)) { restart(); }

    void restart() {
        // Both digests are part of OpenSSL's default provider; failing here means a
        // broken installation, which no caller could recover from.
        if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) std::abort();
    }
};

Digest::Digest(Algorithm algorithm) : state_(std::make_unique<State>(algorithm)) {}
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(std::string_view bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size());
}

void Digest::update(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size());
}

std::vector<std::uint8_t> Digest::finish() {
    std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_DigestFinal_ex(state_->ctx.get(), out.data(), &len);
    out.resize(len);
    state_->restart();
    return out;
}

std::string Digest::finish_hex() { return to_hex(finish()); }

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

namespace {

std::string one_shot(Algorithm a, std::string_view bytes) {
    std::uint8_t out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // As in restart: only a broken installation fails here.
    if (EVP_Digest(bytes.data(), bytes.size(), out, &len, algorithm_of(a), nullptr) != 1) std::abort();
    return to_hex(std::span<const std::uint8_t>(out, len));
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return one_shot(Algorithm::Sha256, bytes); }
std::string md5_hex(std::string_view bytes) { return one_shot(Algorithm::Md5, bytes); }

}  // namespace base::hash
