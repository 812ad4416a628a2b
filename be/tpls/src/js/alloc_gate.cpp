#include "alloc_gate.hpp"

#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace tpls::js::alloc_gate {

namespace {

// Smaller requests pass unchecked: the count every few tens of milliseconds bounds what they add.
constexpr std::size_t large_request = std::size_t{1} << 20;

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);

// The functions the engine's links led to before: set once by `install`, before the links lead
// to the gate, and never again.
Malloc real_malloc = nullptr;
Calloc real_calloc = nullptr;
Realloc real_realloc = nullptr;

thread_local Budget* thread_budget = nullptr;

// True when `grow` more bytes would take the calling thread's context past its cap; counted
// otherwise.
bool refuse(std::size_t grow) {
    Budget* budget = thread_budget;
    if (budget == nullptr || grow < large_request) return false;
    if (budget->held.load(std::memory_order_relaxed) + grow > budget->cap) {
        budget->refused.store(true, std::memory_order_relaxed);
        return true;
    }
    budget->held.fetch_add(grow, std::memory_order_relaxed);
    return false;
}

void* gated_malloc(std::size_t size) {
    if (refuse(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return real_malloc(size);
}

void* gated_calloc(std::size_t count, std::size_t size) {
    std::size_t total = 0;
    if (!__builtin_mul_overflow(count, size, &total) && refuse(total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return real_calloc(count, size);
}

void* gated_realloc(void* block, std::size_t size) {
    const std::size_t had = block != nullptr ? ::malloc_usable_size(block) : 0;
    if (size > had && refuse(size - had)) {
        errno = ENOMEM;
        return nullptr;
    }
    return real_realloc(block, size);
}

#if defined(__x86_64__)
constexpr auto jump_slot = R_X86_64_JUMP_SLOT;
constexpr auto global_data = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr auto jump_slot = R_AARCH64_JUMP_SLOT;
constexpr auto global_data = R_AARCH64_GLOB_DAT;
#endif

#if defined(__x86_64__) || defined(__aarch64__)
// The gate for a function the engine links to by this name, or null.
void* gate_for(std::string_view name) {
    if (name == "malloc") return reinterpret_cast<void*>(&gated_malloc);
    if (name == "calloc") return reinterpret_cast<void*>(&gated_calloc);
    if (name == "realloc") return reinterpret_cast<void*>(&gated_realloc);
    return nullptr;
}

// Writes `target` into a link slot of the object; slots the loader made read-only after it bound
// them are made so again.
void write_slot(const dl_phdr_info& object, ElfW(Addr) slot, void* target) {
    const auto page = static_cast<ElfW(Addr)>(::sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(slot & ~(page - 1));
    bool read_only = false;
    for (int i = 0; i < object.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = object.dlpi_phdr[i];
        const ElfW(Addr) from = object.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_GNU_RELRO && slot >= from && slot < from + segment.p_memsz) read_only = true;
    }
    if (::mprotect(start, page, PROT_READ | PROT_WRITE) != 0) return;
    __atomic_store_n(reinterpret_cast<void**>(slot), target, __ATOMIC_RELEASE);
    if (read_only) ::mprotect(start, page, PROT_READ);
}

// Leads the engine library's links to the allocator through the gate; counts the links led.
int lead_links(dl_phdr_info* object, std::size_t, void* led) {
    const std::string_view name = object->dlpi_name != nullptr ? object->dlpi_name : "";
    if (name.find("/libmozjs-") == std::string_view::npos) return 0;
    const ElfW(Dyn)* dynamic = nullptr;
    for (int i = 0; i < object->dlpi_phnum; ++i)
        if (object->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(object->dlpi_addr + object->dlpi_phdr[i].p_vaddr);
    if (dynamic == nullptr) return 1;
    // The loader has made most of these addresses absolute; those it left are relative to the base.
    const auto address = [&](ElfW(Addr) value) {
        return value < object->dlpi_addr ? object->dlpi_addr + value : value;
    };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    const ElfW(Rela) * tables[2] = {nullptr, nullptr};
    std::size_t sizes[2] = {0, 0};
    for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
            case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(address(entry->d_un.d_ptr)); break;
            case DT_STRTAB: names = reinterpret_cast<const char*>(address(entry->d_un.d_ptr)); break;
            case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rela)*>(address(entry->d_un.d_ptr)); break;
            case DT_PLTRELSZ: sizes[0] = entry->d_un.d_val; break;
            case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela)*>(address(entry->d_un.d_ptr)); break;
            case DT_RELASZ: sizes[1] = entry->d_un.d_val; break;
            default: break;
        }
    }
    if (symbols == nullptr || names == nullptr) return 1;
    for (int t = 0; t < 2; ++t) {
        if (tables[t] == nullptr) continue;
        for (std::size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& link = tables[t][i];
            const auto type = ELF64_R_TYPE(link.r_info);
            if (type != jump_slot && type != global_data) continue;
            void* gate = gate_for(names + symbols[ELF64_R_SYM(link.r_info)].st_name);
            if (gate == nullptr) continue;
            write_slot(*object, object->dlpi_addr + link.r_offset, gate);
            ++*static_cast<int*>(led);
        }
    }
    return 1;
}
#endif

}  // namespace

bool install() {
#if defined(__x86_64__) || defined(__aarch64__)
    static const bool installed = [] {
        real_malloc = reinterpret_cast<Malloc>(::dlsym(RTLD_DEFAULT, "malloc"));
        real_calloc = reinterpret_cast<Calloc>(::dlsym(RTLD_DEFAULT, "calloc"));
        real_realloc = reinterpret_cast<Realloc>(::dlsym(RTLD_DEFAULT, "realloc"));
        if (real_malloc == nullptr || real_calloc == nullptr || real_realloc == nullptr) return false;
        int led = 0;
        ::dl_iterate_phdr(&lead_links, &led);
        return led > 0;
    }();
    return installed;
#else
    return false;
#endif
}

void set_thread_budget(Budget* budget) { thread_budget = budget; }

}  // namespace tpls::js::alloc_gate
