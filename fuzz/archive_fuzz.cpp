// Fuzzes the unpacking of theme and syntax packages: the first byte of an input picks the archive
// format (bits 0-1: ZIP, gzip TAR, TAR), whether unsafe entries are skipped or fail the unpack
// (bit 2) and whether a leading "/" is dropped (bit 3); the rest is the archive. It is unpacked
// into a fresh folder beside a sentinel folder; afterwards the folder must hold only regular
// files and folders, and nothing may have appeared beside it. A broken rule aborts the run.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "vantle_publish_core/unpack/archive_unpack.hpp"

namespace {

namespace fs = std::filesystem;
namespace unpack = vantle_publish_core::unpack;

constexpr std::size_t kMaxBytes = 256 * 1024;

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// A folder of this process under the temporary folder, made once, emptied for each input and
// removed at exit.
const fs::path& scratch() {
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / ("archive-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return p;
    }();
    return path;
}

void check_unpacked(const fs::path& root, const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::file_status status = it->symlink_status();
        if (!fs::is_regular_file(status) && !fs::is_directory(status))
            broken("unpacked an entry that is no file or folder: " + it->path().string());
    }
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path() != folder) broken("unpacked beside the folder: " + entry.path().string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxBytes) return 0;
    const unpack::Format formats[] = {unpack::Format::Zip, unpack::Format::TarGz, unpack::Format::Tar,
                                      unpack::Format::Tar};
    const unpack::Format format = formats[data[0] & 3];
    const unpack::UnpackRules rules{
        .limits = {.max_unpacked_bytes = 4 << 20, .max_entries = 256},
        .unsafe = data[0] & 4 ? unpack::Unsafe::Skip : unpack::Unsafe::Fail,
        .strip_leading_slash = (data[0] & 8) != 0,
    };
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const fs::path& root = scratch();
    const fs::path folder = root / "unpacked";
    fs::remove_all(folder);
    fs::create_directory(folder);
    if (auto reader = unpack::Reader::open_memory(bytes, format)) (void)reader->unpack(folder, rules);
    check_unpacked(root, folder);
    return 0;
}
