#pragma once
// What shapes every post besides its note: the content root, the site language and the base
// prefix, with the version of this recipe. A snapshot's posts may be reused only while the
// digest it was written with equals the current one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vantle_publish::storage::content_work_fp {

class ContentWorkFingerprint {
public:
    // Raising it makes every snapshot written before unusable.
    static constexpr std::uint32_t kVersion = 5;

    // The language is trimmed of white space (an empty one stays empty, not absent); the root is
    // taken as text with invalid UTF-8 replaced, the base prefix unchanged.
    static ContentWorkFingerprint from_parts(const std::filesystem::path& content_root, std::optional<std::string> lang,
                                             std::string base_prefix);

    // SHA-256 (64 lower-case hex digits) of the compact JSON object {version, content_root,
    // lang (null when absent), base_prefix}.
    std::string digest() const;
    // The four members and the digest as a compact JSON object, keys ascending.
    std::string debug_json() const;

private:
    std::string canonical_text() const;

    std::uint32_t version_ = kVersion;
    std::string content_root_;
    std::optional<std::string> lang_;
    std::string base_prefix_;
};

}  // namespace vantle_publish::storage::content_work_fp
