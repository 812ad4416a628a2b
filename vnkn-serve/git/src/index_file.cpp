/*
 * Parses an index file of version 2 or 3 from one in-memory copy into libgit2 entry structs, and
 * reads the trailing checksum either along with it or alone. Sizes are tested against the space
 * left before the checksum, and a misfit gives none rather than a partial list. The checksum is
 * copied out, not verified.
 */
#include "index_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>

#include "base/os/unique_fd.hpp"

namespace vnkn_serve::git::status {

namespace {

constexpr std::size_t HEADER_SIZE = 12;
// Ten 4-byte numbers, the 20-byte object id and two bytes of flags: 40 + 20 + 2 = 62.
constexpr std::size_t ENTRY_FIXED_SIZE = 62;
constexpr std::size_t EXTENDED_FLAGS_SIZE = 2;
constexpr std::uint16_t FLAG_EXTENDED = 0x4000;

std::uint16_t be16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) << 8 | static_cast<unsigned char>(p[1]));
}

}  // namespace

std::uint32_t read_be32(const char* p) {
    auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

std::optional<IndexFile> read_index_file(const std::string& path) {
    IndexFile file;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return std::nullopt;
        auto size = static_cast<std::size_t>(in.tellg());
        file.bytes.resize(size);
        in.seekg(0);
        if (!in.read(file.bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    }
    const std::vector<char>& b = file.bytes;
    if (b.size() < HEADER_SIZE + GIT_OID_RAWSZ || std::memcmp(b.data(), "DIRC", 4) != 0) return std::nullopt;
    std::uint32_t version = read_be32(b.data() + 4);
    if (version != 2 && version != 3) return std::nullopt;
    std::uint32_t count = read_be32(b.data() + 8);
    std::size_t end = b.size() - GIT_OID_RAWSZ;
    std::memcpy(file.checksum.data(), b.data() + end, GIT_OID_RAWSZ);
    // Bounds the count before the resize, so a damaged header cannot demand a huge allocation:
    // with 188 bytes before the checksum, (188 - 12) / 62 allows at most 2 entries.
    if (count > (end - HEADER_SIZE) / ENTRY_FIXED_SIZE) return std::nullopt;

    file.entries.resize(count);
    std::size_t offset = HEADER_SIZE;
    for (git_index_entry& e : file.entries) {
        if (end - offset < ENTRY_FIXED_SIZE) return std::nullopt;
        const char* p = b.data() + offset;
        e.ctime = {static_cast<std::int32_t>(read_be32(p)), read_be32(p + 4)};
        e.mtime = {static_cast<std::int32_t>(read_be32(p + 8)), read_be32(p + 12)};
        e.dev = read_be32(p + 16);
        e.ino = read_be32(p + 20);
        e.mode = read_be32(p + 24);
        e.uid = read_be32(p + 28);
        e.gid = read_be32(p + 32);
        e.file_size = read_be32(p + 36);
        git_oid_fromraw(&e.id, reinterpret_cast<const unsigned char*>(p + 40));
        e.flags = be16(p + 60);
        std::size_t fixed = ENTRY_FIXED_SIZE;
        if (e.flags & FLAG_EXTENDED) {
            if (version < 3 || end - offset < fixed + EXTENDED_FLAGS_SIZE) return std::nullopt;
            e.flags_extended = be16(p + fixed) & GIT_INDEX_ENTRY_EXTENDED_FLAGS;
            fixed += EXTENDED_FLAGS_SIZE;
        }
        const char* name = p + fixed;
        // The length comes from the terminating NUL because the 12 length bits in the flags cannot
        // express long names. The search stops at the checksum.
        const void* nul = std::memchr(name, '\0', end - offset - fixed);
        if (!nul) return std::nullopt;
        std::size_t name_len = static_cast<const char*>(nul) - name;
        if (name_len == 0) return std::nullopt;
        e.path = name;
        // Each entry is padded with one to eight NULs to a multiple of eight bytes.
        std::size_t size = (fixed + name_len + 8) & ~std::size_t{7};
        // A 9-byte name gives (62 + 9 + 8) & ~7 = 72 bytes, one of them padding; a 10-byte name
        // gives 80, with eight.
        if (size > end - offset) return std::nullopt;
        offset += size;
    }
    file.extensions_offset = offset;
    // Leaves by move, which keeps the buffer where it is and so the entry paths valid. The paths
    // of a copy would still point into the source's buffer.
    return file;
}

std::optional<std::array<unsigned char, GIT_OID_RAWSZ>> read_index_checksum(const std::string& path) {
    // Size and checksum come from one descriptor, so a file renamed over the path in between
    // cannot mix two versions.
    base::os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_size < static_cast<off_t>(HEADER_SIZE + GIT_OID_RAWSZ))
        return std::nullopt;
    std::array<unsigned char, GIT_OID_RAWSZ> sum{};
    if (::pread(fd.get(), sum.data(), sum.size(), st.st_size - static_cast<off_t>(sum.size())) !=
        static_cast<ssize_t>(sum.size()))
        return std::nullopt;
    return sum;
}

}  // namespace vnkn_serve::git::status
