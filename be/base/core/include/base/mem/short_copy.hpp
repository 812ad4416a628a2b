#pragma once
// Copying the few bytes of a name, value or clean run of text without a call: lengths up to
// sixteen in two moves of words that overlap, longer ones by memcpy. For the short pieces an
// output writer copies by the thousand, where a call to memcpy or a byte loop costs more than
// the copy.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace base::mem {

// `from` copied to `to`, which has room for it and does not overlap it; the end of the copy.
[[gnu::always_inline]] inline char* copy_short(char* to, std::string_view from) {
    const std::size_t n = from.size();
    const char* p = from.data();
    auto move_two = [&]<class Word>(Word) {
        Word head, tail;
        std::memcpy(&head, p, sizeof head);
        std::memcpy(&tail, p + n - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
    };
    if (n > 16) {
        std::memcpy(to, p, n);
    } else if (n >= 8) {
        move_two(std::uint64_t{});
    } else if (n >= 4) {
        move_two(std::uint32_t{});
    } else if (n > 0) {
        to[0] = p[0];
        to[n / 2] = p[n / 2];
        to[n - 1] = p[n - 1];
    }
    return to + n;
}

}  // namespace base::mem
