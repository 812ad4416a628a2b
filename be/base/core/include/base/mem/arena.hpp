#pragma once
// Memory for one job that frees nothing before it ends: handed out in order from blocks of chunk
// memory (see chunk_memory.hpp) and given back all at once when the arena ends, so a piece costs
// a pointer bump and no free. For the many short texts a render keeps and views, and for the
// allocator of a parser whose output is read once and dropped.
//
// Blocks are of 16 KiB, the smallest chunk the thread keeps for reuse: a short job takes one
// block, one that keeps much takes little more than it keeps, and larger blocks measured no faster.
// A request too large for a block gets a block of its own, and the block being filled goes on.
// Nothing handed out moves or is reused while the arena lives: what a caller stops using stays
// taken until the end, and the room left at the end of a block a request did not fit stays empty.
//
// Limits: an alignment is a power of two of at most 64. Memory that runs out throws
// std::bad_alloc, as from allocate_chunk. An arena belongs to one thread at a time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/mem/chunk_memory.hpp"

namespace base::mem {

class Arena {
public:
    static constexpr std::size_t max_align = 64;

    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() {
        while (blocks_ != nullptr) {
            Block* block = blocks_;
            blocks_ = block->before;
            free_chunk(block, block->bytes, max_align);
        }
    }

    // `bytes` bytes aligned to `align`, until the arena ends; none at all (maybe a null pointer)
    // for zero bytes. Inline: most requests fit the block being filled.
    void* allocate(std::size_t bytes, std::size_t align) {
        const std::size_t pad = -reinterpret_cast<std::uintptr_t>(next_) & (align - 1);
        if (bytes + pad > static_cast<std::size_t>(limit_ - next_)) [[unlikely]]
            return allocate_in_new_block(bytes, align);
        char* at = next_ + pad;
        next_ = at + bytes;
        return at;
    }

    // A copy of `text`, where it stays until the arena ends.
    std::string_view keep(std::string_view text) {
        char* at = static_cast<char*>(allocate(text.size(), 1));
        std::copy_n(text.data(), text.size(), at);
        return {at, text.size()};
    }

private:
    // The start of every block: the block taken before it, and its size with this.
    struct Block {
        Block* before;
        std::size_t bytes;
    };
    static constexpr std::size_t block_size = std::size_t{16} << 10;

    // Out of line: a request that fits then needs no frame.
    [[gnu::noinline]] void* allocate_in_new_block(std::size_t bytes, std::size_t align) {
        const std::size_t start = (sizeof(Block) + align - 1) & ~(align - 1);
        const bool own = start + bytes > block_size;
        const std::size_t size = own ? start + bytes : block_size;
        auto* block = static_cast<Block*>(allocate_chunk(size, max_align));
        *block = Block{blocks_, size};
        blocks_ = block;
        char* at = reinterpret_cast<char*>(block) + start;
        if (own) return at;
        next_ = at + bytes;
        limit_ = reinterpret_cast<char*>(block) + size;
        return at;
    }

    Block* blocks_ = nullptr;  // the block taken last, which leads to those before it
    char* next_ = nullptr;
    char* limit_ = nullptr;
};

}  // namespace base::mem
