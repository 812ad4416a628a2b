#pragma once
// Memory for one parse by the HTML parser library: handed out in order from chunks of 16 KiB (a
// larger request gets a chunk of its own) and given back all at once with the arena, so the
// parser's many small allocations and frees cost a pointer bump each, and its output needs no
// walk to be freed. What the parser frees during the parse stays taken until then: a parse
// holds about a few times its input.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/mem/chunk_memory.hpp"

namespace base::html::detail {

class ParseArena {
public:
    ParseArena() = default;
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;
    ~ParseArena() {
        for (const Chunk& c : chunks_) base::mem::free_chunk(c.data, c.size, alignment);
    }

    // The parser's allocator and deallocator, `self` being the arena.
    static void* allocate(void* self, std::size_t bytes) { return static_cast<ParseArena*>(self)->take(bytes); }
    static void deallocate(void*, void*) {}

private:
    static constexpr std::size_t alignment = alignof(std::max_align_t);
    static constexpr std::size_t chunk_size = std::size_t{16} << 10;

    struct Chunk {
        void* data;
        std::size_t size;
    };

    void* take(std::size_t bytes) {
        bytes = (std::max<std::size_t>(bytes, 1) + alignment - 1) & ~(alignment - 1);
        if (bytes > left_) {
            const std::size_t size = std::max(bytes, chunk_size);
            // Room first, so the chunk is never lost to a failing push_back.
            if (chunks_.size() == chunks_.capacity()) chunks_.reserve(std::max<std::size_t>(8, 2 * chunks_.size()));
            void* data = base::mem::allocate_chunk(size, alignment);
            chunks_.push_back({data, size});
            if (size > chunk_size) return data;  // a chunk of its own; the current one goes on
            next_ = static_cast<char*>(data);
            left_ = size;
        }
        void* p = next_;
        next_ += bytes;
        left_ -= bytes;
        return p;
    }

    std::vector<Chunk> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace base::html::detail
