#pragma once
// The entries of an index file read straight from disk, without libgit2, so that the work
// tree can be compared with them while libgit2 loads (and checksums) the same file.

#include <git2.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vnkn_serve::git::status {

struct IndexFile {
    std::vector<char> bytes;
    // As libgit2 fills them; the paths point into `bytes`.
    std::vector<git_index_entry> entries;
    // The checksum stored at the end of the file, which libgit2 verifies and keeps.
    std::array<unsigned char, GIT_OID_RAWSZ> checksum{};
    // Where the extensions start (they end at the checksum).
    std::size_t extensions_offset = 0;
};

// A big-endian 32-bit number of the index file format.
std::uint32_t read_be32(const char* p);

// None when the file cannot be read, is not an index of version 2 or 3, or is cut short.
std::optional<IndexFile> read_index_file(const std::string& path);

// The checksum at the end of the index file at `path`, read alone; none when the file cannot be
// read or is too short to hold one.
std::optional<std::array<unsigned char, GIT_OID_RAWSZ>> read_index_checksum(const std::string& path);

}  // namespace vnkn_serve::git::status
