#pragma once
// An open-addressing hash table from 64-bit keys to values, for the memoised rule results
// of one parse. Clearing takes constant time: slots of an older generation count as free.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa::parser::peg {

template <class Value>
class MemoTable {
public:
    MemoTable() { slots_.resize(16); }

    const Value* find(std::uint64_t key) const {
        for (std::size_t i = index(key);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (!used(slot)) return nullptr;
            if (slot.key == key) return &slot.value;
        }
    }

    // Forgets every entry; the slots keep their capacity.
    void clear() {
        if (size_ == 0) return;
        size_ = 0;
        if (++generation_ == 0) {
            for (auto& slot : slots_) slot.generation = 0;
            generation_ = 1;
        }
    }

    // Adds or replaces the value of `key`.
    void insert(std::uint64_t key, Value value) {
        if ((size_ + 1) * 2 > slots_.size()) grow();
        if (place(key, std::move(value))) ++size_;
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t generation = 0;
        Value value{};
    };

    bool used(const Slot& slot) const { return slot.generation == generation_; }

    std::size_t index(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
    }

    // Whether the key is new.
    bool place(std::uint64_t key, Value value) {
        std::size_t i = index(key);
        while (used(slots_[i]) && slots_[i].key != key) i = (i + 1) & (slots_.size() - 1);
        const bool added = !used(slots_[i]);
        slots_[i] = Slot{key, generation_, std::move(value)};
        return added;
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::uint32_t old_generation = generation_;
        generation_ = 1;
        for (auto& slot : old) {
            if (slot.generation == old_generation) place(slot.key, std::move(slot.value));
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    // Slots of this generation are in use; fresh slots hold 0.
    std::uint32_t generation_ = 1;
};

}  // namespace vexa::parser::peg
