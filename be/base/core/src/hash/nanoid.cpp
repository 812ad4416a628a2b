/*
 * Draws bytes from the kernel's random source and turns them into ids over a caller's alphabet.
 * Bytes that map past the end of the alphabet are dropped, and batches are drawn until the id is
 * full.
 */
#include "base/hash/nanoid.hpp"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <random>
#include <vector>

namespace base::hash {

void random_bytes(void* out, std::size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // No getrandom (very old kernels): the library's device-backed source.
            std::random_device rd;
            for (; size > 0; --size) *p++ = static_cast<unsigned char>(rd());
            return;
        }
        // getrandom may deliver fewer bytes than asked, so the loop goes on behind them.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::string nanoid(std::size_t size, std::string_view alphabet) {
    std::string id;
    if (size == 0 || alphabet.empty()) return id;
    if (alphabet.size() > 256) alphabet = alphabet.substr(0, 256);
    // 62 characters give mask 63, so indexes 62 and 63 are rejected below; a modulo would favour
    // the first characters.
    const std::size_t mask = std::bit_ceil(alphabet.size()) - 1;
    const std::size_t step = std::max<std::size_t>(1, size * 8 / 5);
    std::vector<unsigned char> batch(step);
    id.reserve(size);
    while (true) {
        random_bytes(batch.data(), batch.size());
        for (unsigned char b : batch) {
            const std::size_t index = b & mask;
            if (index < alphabet.size()) {
                id.push_back(alphabet[index]);
                if (id.size() == size) return id;
            }
        }
    }
}

}  // namespace base::hash
