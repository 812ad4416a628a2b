// libgit2 as Debian ships it leaks the match data of every regex test that finds no match, with
// the 20 KiB of frames the match allocates in it. Each remote lookup, remote creation and clone
// tests every configuration entry against its insteadOf patterns, so each push, fetch and sync
// kept tens of such blocks for good. The process gives libgit2's one-capture match data a block
// of its own per thread instead, made once and kept until the thread ends: the tests leak
// nothing, and libgit2's freeing of that block does nothing. Every other caller (this
// process's own patterns among them) gets pcre2's allocation and freeing as they are.
//
// The two functions below stand in for pcre2's: the program exports them, so libgit2's calls
// reach them first, and they hand on to pcre2's own through the dynamic linker.

#include "regex_match_blocks.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace vnkn_serve::git::regex_match_blocks {

namespace {

using CreateFn = pcre2_match_data_8* (*)(uint32_t, pcre2_general_context_8*);
using FreeFn = void (*)(pcre2_match_data_8*);

// pcre2's own functions, found once.
struct Pcre2Functions {
    CreateFn create = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pcre2_match_data_create_8"));
    FreeFn free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "pcre2_match_data_free_8"));
};

const Pcre2Functions& pcre2_functions() {
    static const Pcre2Functions functions;
    return functions;
}

// The executable code of libgit2 in this process; empty when it is not loaded.
struct CodeRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool holds(const void* address) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        return at >= begin && at < end;
    }
};

int find_libgit2_code(dl_phdr_info* info, std::size_t, void* out) {
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "/libgit2.so") == nullptr) return 0;
    auto* range = static_cast<CodeRange*>(out);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        range->begin = info->dlpi_addr + segment.p_vaddr;
        range->end = range->begin + segment.p_memsz;
        return 1;
    }
    return 0;
}

const CodeRange& libgit2_code() {
    static const CodeRange range = [] {
        CodeRange found;
        dl_iterate_phdr(find_libgit2_code, &found);
        return found;
    }();
    return range;
}

// This thread's block for libgit2's tests, freed when the thread ends.
struct ThreadBlock {
    pcre2_match_data_8* data = nullptr;
    ThreadBlock() = default;
    ThreadBlock(const ThreadBlock&) = delete;
    ThreadBlock& operator=(const ThreadBlock&) = delete;
    ~ThreadBlock() {
        if (data) pcre2_functions().free(data);
    }
};

thread_local ThreadBlock thread_block;

}  // namespace

void prepare() {
    pcre2_functions();
    libgit2_code();
}

pcre2_match_data_8* create_match_data(uint32_t ovecsize, pcre2_general_context_8* context, const void* caller) {
    const Pcre2Functions& pcre2 = pcre2_functions();
    if (ovecsize != 1 || context != nullptr || !libgit2_code().holds(caller)) return pcre2.create(ovecsize, context);
    if (thread_block.data == nullptr) thread_block.data = pcre2.create(1, nullptr);
    return thread_block.data;
}

void free_match_data(pcre2_match_data_8* data) {
    if (data != nullptr && data == thread_block.data) return;
    pcre2_functions().free(data);
}

}  // namespace vnkn_serve::git::regex_match_blocks

extern "C" pcre2_match_data_8* pcre2_match_data_create_8(uint32_t ovecsize, pcre2_general_context_8* context) {
    return vnkn_serve::git::regex_match_blocks::create_match_data(ovecsize, context, __builtin_return_address(0));
}

extern "C" void pcre2_match_data_free_8(pcre2_match_data_8* data) {
    vnkn_serve::git::regex_match_blocks::free_match_data(data);
}
