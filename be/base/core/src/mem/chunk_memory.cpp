#include "base/mem/chunk_memory.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace base::mem {
namespace {

std::size_t mapped_size(std::size_t bytes) noexcept { return (bytes + huge_page_size - 1) & ~(huge_page_size - 1); }

}  // namespace

void* allocate_chunk(std::size_t bytes, std::size_t align) {
    if (bytes < mapped_chunk_threshold) {
        if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes);
        return ::operator new(bytes, std::align_val_t(align));
    }
    // Whole huge pages, the last one too; mapped with a huge page of slack, so the start can move
    // up to the next 2 MiB boundary.
    const std::size_t size = mapped_size(bytes);
    const std::size_t mapped = size + huge_page_size;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto low = reinterpret_cast<std::uintptr_t>(raw);
    const auto start = (low + huge_page_size - 1) & ~(huge_page_size - 1);
    if (start > low) ::munmap(raw, start - low);
    const std::size_t tail = mapped - (start - low) - size;
    if (tail > 0) ::munmap(reinterpret_cast<void*>(start + size), tail);
    auto* chunk = reinterpret_cast<void*>(start);
    (void)::madvise(chunk, size, MADV_HUGEPAGE);
    return chunk;
}

void free_chunk(void* chunk, std::size_t bytes, std::size_t align) noexcept {
    if (chunk == nullptr) return;
    if (bytes < mapped_chunk_threshold) {
        if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            ::operator delete(chunk, bytes);
        } else {
            ::operator delete(chunk, bytes, std::align_val_t(align));
        }
        return;
    }
    ::munmap(chunk, mapped_size(bytes));
}

}  // namespace base::mem
