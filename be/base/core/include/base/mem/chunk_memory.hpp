#pragma once
// Raw memory for large buffers. Buffers of 2 MiB and more are private mappings aligned to 2 MiB,
// rounded up to whole huge pages and backed by transparent huge pages where the system grants
// them: filling them faults in 2 MiB at a time instead of 4 KiB. On virtual machines a 4 KiB
// fault costs about 12 us, a hundred times the writes it serves, and a heap that has given memory
// back to the system after another job faults every page of a large buffer anew. Smaller buffers
// come from the heap. Each thread keeps up to 16 MiB of the chunks of 16 KiB to 4 MiB it frees
// and hands them out again for requests of the same power-of-two size class (alignment up to 64),
// so a thread parsing one document after another reuses the memory it has touched whatever the
// heap policy of the process; a thread's kept chunks go back to the system when it ends.

#include <cstddef>

namespace base::mem {

inline constexpr std::size_t huge_page_size = std::size_t{2} << 20;
inline constexpr std::size_t mapped_chunk_threshold = huge_page_size;

// Memory of `bytes` bytes aligned to at least `align` (at most 4096); throws std::bad_alloc.
void* allocate_chunk(std::size_t bytes, std::size_t align);
// Gives back what allocate_chunk returned for the same `bytes` and `align`.
void free_chunk(void* chunk, std::size_t bytes, std::size_t align) noexcept;

// Gives the chunks the calling thread keeps back to the system now (it keeps chunks freed later
// again): for the end of a rare job far larger than the thread's usual work.
void release_kept_chunks() noexcept;

// Asks for transparent huge pages over the whole 2 MiB pages inside [data, data + bytes): a
// buffer from the heap (a string reserved for a long output) then faults in 2 MiB at a time as it
// is filled. Only advice: memory already touched stays as it is, and nothing happens where the
// system grants no huge pages or the buffer spans no whole huge page.
void advise_huge_pages(void* data, std::size_t bytes) noexcept;

// A standard allocator over allocate_chunk: a vector that grows to 2 MiB and more faults its
// memory in huge pages; smaller ones come from the heap as with the default allocator.
template <class T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(allocate_chunk(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { free_chunk(p, n * sizeof(T), alignof(T)); }

    template <class U>
    friend bool operator==(const HugePageAllocator&, const HugePageAllocator<U>&) noexcept {
        return true;
    }
};

}  // namespace base::mem
