#include "cached_tree_cover.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace vnkn_serve::git::status {

namespace {

constexpr std::size_t HEADER_SIZE = 12;
constexpr std::size_t CHECKSUM_SIZE = 20;
constexpr std::size_t ENTRY_FIXED_SIZE = 62;
constexpr std::size_t EXTENDED_FLAGS_SIZE = 2;

std::uint32_t read_be32(const char* p) {
    auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Where the extensions start: the entries of versions 2 and 3 have a fixed part, the full path
// and NUL padding to a multiple of eight bytes.
std::size_t entries_end(git_index* index) {
    std::size_t offset = HEADER_SIZE;
    std::size_t n = git_index_entrycount(index);
    for (std::size_t i = 0; i < n; ++i) {
        const git_index_entry* e = git_index_get_byindex(index, i);
        std::size_t fixed = ENTRY_FIXED_SIZE;
        if (e->flags_extended & GIT_INDEX_ENTRY_EXTENDED_FLAGS) fixed += EXTENDED_FLAGS_SIZE;
        offset += (fixed + std::strlen(e->path) + 8) & ~std::size_t{7};
    }
    return offset;
}

// One node of the stored tree cache: its path, its entry count ("-1" when invalid), its number of
// subtrees, and the tree id when valid. Returns the entries that its valid trees cover.
std::optional<std::size_t> covered_entries(std::string_view& data) {
    std::size_t nul = data.find('\0');
    if (nul == std::string_view::npos) return std::nullopt;
    data.remove_prefix(nul + 1);
    long long count = 0, subtrees = 0;
    auto number = [&](long long& out, char end) {
        auto [p, ec] = std::from_chars(data.data(), data.data() + data.size(), out);
        if (ec != std::errc() || p == data.data() + data.size() || *p != end) return false;
        data.remove_prefix(static_cast<std::size_t>(p - data.data()) + 1);
        return true;
    };
    if (!number(count, ' ') || !number(subtrees, '\n') || subtrees < 0) return std::nullopt;
    if (count >= 0) {
        if (data.size() < GIT_OID_RAWSZ) return std::nullopt;
        data.remove_prefix(GIT_OID_RAWSZ);
    }
    std::size_t below = 0;
    for (long long i = 0; i < subtrees; ++i) {
        auto c = covered_entries(data);
        if (!c) return std::nullopt;
        below += *c;
    }
    return count >= 0 ? static_cast<std::size_t>(count) : below;
}

}  // namespace

std::optional<std::size_t> entries_outside_cached_trees(git_index* index) {
    unsigned version = git_index_version(index);
    const char* path = git_index_path(index);
    if ((version != 2 && version != 3) || !path) return std::nullopt;
    std::size_t start = entries_end(index);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    auto size = static_cast<std::size_t>(in.tellg());
    if (size < start + CHECKSUM_SIZE) return std::nullopt;
    std::string tail(size - start, '\0');
    in.seekg(static_cast<std::streamoff>(start));
    if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return std::nullopt;
    const git_oid* sum = git_index_checksum(index);
    if (!sum || std::memcmp(tail.data() + tail.size() - CHECKSUM_SIZE, sum->id, CHECKSUM_SIZE) != 0)
        return std::nullopt;

    std::size_t total = git_index_entrycount(index);
    std::string_view ext(tail.data(), tail.size() - CHECKSUM_SIZE);
    while (ext.size() >= 8) {
        std::uint32_t length = read_be32(ext.data() + 4);
        if (length > ext.size() - 8) return std::nullopt;
        std::string_view body = ext.substr(8, length);
        if (ext.starts_with("TREE")) {
            auto covered = covered_entries(body);
            if (!covered) return std::nullopt;
            return *covered >= total ? 0 : total - *covered;
        }
        ext.remove_prefix(8 + length);
    }
    return ext.empty() ? std::optional<std::size_t>(total) : std::nullopt;
}

}  // namespace vnkn_serve::git::status
