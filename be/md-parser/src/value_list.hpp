#pragma once
// A list of records by index, for the inline pass's nodes, delimiters and strings: clearing keeps
// the memory, and appending into it is one capacity test and the record's own stores, the
// growing kept out of line. Records cleared away stay made (holding what they own) until written
// over.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/mem/chunk_memory.hpp"

namespace md_parser::detail {

template <class T>
class ValueList {
public:
    std::uint32_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    void clear() noexcept { size_ = 0; }

    T& operator[](std::uint32_t i) noexcept { return storage_[i]; }
    const T& operator[](std::uint32_t i) const noexcept { return storage_[i]; }
    T& back() noexcept { return storage_[size_ - 1]; }
    void pop_back() noexcept { --size_; }

    // A new record at the end, made from `args`.
    template <class... A>
    T& emplace_back(A&&... args) {
        if (size_ == capacity_) [[unlikely]]
            grow();
        T& slot = storage_[size_++];
        if constexpr (sizeof...(A) == 1 && (std::is_same_v<std::remove_cvref_t<A>, T> && ...)) {
            slot = (std::forward<A>(args), ...);
        } else {
            slot = T{std::forward<A>(args)...};
        }
        return slot;
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

private:
    [[gnu::noinline]] void grow() {
        storage_.resize(storage_.empty() ? 64 : storage_.size() * 2);
        capacity_ = static_cast<std::uint32_t>(storage_.size());
    }

    // Every slot is made; the first size_ hold the records.
    std::vector<T, base::mem::HugePageAllocator<T>> storage_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;  // storage_.size(), kept to spare the division
};

}  // namespace md_parser::detail
