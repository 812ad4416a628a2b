// Fuzzes the Git LFS pointer texts of a repository's files: a text that reads as a pointer must
// name 64 lower-case hexadecimal digits and format back into a text that reads as the same
// pointer; the same input is also read as a remote URL (whether it is the service's own Git
// host). A broken rule aborts the run like a crash does.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_rules.hpp"
#include "lfs.hpp"

namespace {

using fuzz_rules::broken;
using fuzz_rules::lower_hex;

constexpr std::size_t kMaxText = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxText) return 0;
    namespace lfs = vnkn_serve::git::lfs;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto pointer = lfs::parse_pointer(text)) {
        if (!lower_hex(pointer->oid, 64)) broken("pointer oid is not 64 hexadecimal digits", pointer->oid);
        const std::string formatted = lfs::format_pointer(pointer->oid, pointer->size);
        if (lfs::parse_pointer(formatted) != pointer) broken("formatted pointer reads as another", formatted);
    }
    (void)lfs::is_quillo_git_url(text);
    return 0;
}
