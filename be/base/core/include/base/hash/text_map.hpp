#pragma once
// A map keyed by text whose keys lie one after another in one string and are found through one
// table of slots, hashed once: adding a key costs no allocation of its own, only the growth of
// the string and of the table, which suits the many small maps a render fills and drops.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::hash {

template <class V>
class TextMap {
public:
    // The value of `key`, and whether the key was added by this call (its value then `V{}`).
    std::pair<V&, bool> try_add(std::string_view key) {
        if (2 * (size_ + 1) > slots_.size()) grow();
        const std::size_t hash = std::hash<std::string_view>{}(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (!slot.taken) {
                slot = {hash, keys_.size(), key.size(), V{}, true};
                keys_ += key;
                ++size_;
                return {slot.value, true};
            }
            if (slot.hash == hash && std::string_view(keys_).substr(slot.start, slot.size) == key)
                return {slot.value, false};
        }
    }
    // How many keys are held.
    std::size_t size() const { return size_; }

private:
    // A key and its value; the key's text lies in `keys_`.
    struct Slot {
        std::size_t hash = 0;
        std::size_t start = 0, size = 0;
        V value{};
        bool taken = false;
    };
    // Room for one more key: the slots doubled and filled again when half of them are taken.
    // Out of line: a key added where the table has the room saves no registers for it.
    [[gnu::noinline]] void grow() {
        constexpr std::size_t first_slots = 32;
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max(first_slots, 2 * slots_.size())));
        const std::size_t mask = slots_.size() - 1;
        for (Slot& slot : old) {
            if (!slot.taken) continue;
            std::size_t at = slot.hash & mask;
            while (slots_[at].taken) at = (at + 1) & mask;
            slots_[at] = std::move(slot);
        }
    }

    std::string keys_;         // the keys held, one after another
    std::vector<Slot> slots_;  // found by hash, from its place on; a power of two of them
    std::size_t size_ = 0;
};

}  // namespace base::hash
