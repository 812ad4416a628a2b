#include "cached_tree_cover.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "index_file.hpp"

namespace vnkn_serve::git::status {

namespace {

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

// The body of the stored tree cache; a view with no data when the file has none, none when its
// extensions cannot be read.
std::optional<std::string_view> tree_cache(const IndexFile& file) {
    std::string_view ext(file.bytes.data() + file.extensions_offset,
                         file.bytes.size() - GIT_OID_RAWSZ - file.extensions_offset);
    while (ext.size() >= 8) {
        std::uint32_t length = read_be32(ext.data() + 4);
        if (length > ext.size() - 8) return std::nullopt;
        if (ext.starts_with("TREE")) return ext.substr(8, length);
        ext.remove_prefix(8 + length);
    }
    return ext.empty() ? std::optional<std::string_view>(std::string_view()) : std::nullopt;
}

}  // namespace

std::optional<std::size_t> entries_outside_cached_trees(git_index* index) {
    const char* path = git_index_path(index);
    if (!path) return std::nullopt;
    auto file = read_index_file(path);
    const git_oid* sum = git_index_checksum(index);
    if (!file || !sum || std::memcmp(file->checksum.data(), sum->id, GIT_OID_RAWSZ) != 0) return std::nullopt;

    std::size_t total = git_index_entrycount(index);
    auto cache = tree_cache(*file);
    if (!cache) return std::nullopt;
    if (cache->data() == nullptr) return total;
    auto covered = covered_entries(*cache);
    if (!covered) return std::nullopt;
    return *covered >= total ? 0 : total - *covered;
}

std::optional<git_oid> cached_top_tree(const IndexFile& file) {
    auto cache = tree_cache(file);
    if (!cache || cache->data() == nullptr) return std::nullopt;
    // The top node: an empty path, its entry count, its number of subtrees, then its id.
    std::string_view data = *cache;
    if (!data.starts_with('\0')) return std::nullopt;
    data.remove_prefix(1);
    long long count = -1;
    auto [p, ec] = std::from_chars(data.data(), data.data() + data.size(), count);
    if (ec != std::errc() || count < 0 || static_cast<std::size_t>(count) != file.entries.size()) return std::nullopt;
    auto newline = data.find('\n', static_cast<std::size_t>(p - data.data()));
    if (newline == std::string_view::npos || data.size() - newline - 1 < GIT_OID_RAWSZ) return std::nullopt;
    git_oid id;
    git_oid_fromraw(&id, reinterpret_cast<const unsigned char*>(data.data() + newline + 1));
    return id;
}

}  // namespace vnkn_serve::git::status
