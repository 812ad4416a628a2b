#pragma once
// An open-addressing hash table from 64-bit keys to values, for the memoised rule results
// of one parse.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa::parser::peg {

template <class Value>
class MemoTable {
public:
    explicit MemoTable(std::size_t expected = 0) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        slots_.resize(capacity);
    }

    const Value* find(std::uint64_t key) const {
        for (std::size_t i = index(key);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[i];
            if (!slot.used) return nullptr;
            if (slot.key == key) return &slot.value;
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
        bool used = false;
        Value value{};
    };

    std::size_t index(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
    }

    // Whether the key is new.
    bool place(std::uint64_t key, Value value) {
        std::size_t i = index(key);
        while (slots_[i].used && slots_[i].key != key) i = (i + 1) & (slots_.size() - 1);
        const bool added = !slots_[i].used;
        slots_[i] = Slot{key, true, std::move(value)};
        return added;
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (auto& slot : old) {
            if (slot.used) place(slot.key, std::move(slot.value));
        }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace vexa::parser::peg
