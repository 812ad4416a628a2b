#pragma once
// Copies of texts kept until the store ends, side by side in blocks of chunk memory (see
// chunk_memory.hpp): a copy costs no allocation of its own, none moves while the store lives, and
// the blocks go back at once when it ends. For the many short texts one job makes and views, where
// a string each would be an allocation and a free each.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <string_view>
#include <utility>

#include "base/mem/chunk_memory.hpp"

namespace base::mem {

class TextStore {
public:
    TextStore() = default;
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;
    ~TextStore() {
        while (last_ != nullptr) {
            Block* block = std::exchange(last_, last_->before);
            free_chunk(block, block->bytes, alignof(Block));
        }
    }

    // A copy of `text`, where it stays until the store ends. Inline: most copies fit the block
    // being filled.
    std::string_view keep(std::string_view text) {
        if (text.size() > static_cast<std::size_t>(limit_ - next_)) [[unlikely]]
            open_block(text.size());
        char* at = next_;
        next_ = std::copy_n(text.data(), text.size(), at);
        return {at, text.size()};
    }

private:
    // The start of a block: the block filled before it, and its size with this.
    struct Block {
        Block* before;
        std::size_t bytes;
    };
    // The first block is the smallest chunk the thread keeps for reuse.
    static constexpr std::size_t first_block = std::size_t{16} << 10;

    // A block with room for `size` bytes after its start, twice the size of the one before.
    // Out of line: a copy that fits then needs no frame.
    [[gnu::noinline]] void open_block(std::size_t size) {
        const std::size_t bytes =
            std::max(last_ == nullptr ? first_block : 2 * last_->bytes, std::bit_ceil(size + sizeof(Block)));
        auto* block = static_cast<Block*>(allocate_chunk(bytes, alignof(Block)));
        *block = Block{last_, bytes};
        last_ = block;
        next_ = reinterpret_cast<char*>(block + 1);
        limit_ = reinterpret_cast<char*>(block) + bytes;
    }

    Block* last_ = nullptr;  // the block being filled, which leads to those before it
    char* next_ = nullptr;
    char* limit_ = nullptr;
};

}  // namespace base::mem
