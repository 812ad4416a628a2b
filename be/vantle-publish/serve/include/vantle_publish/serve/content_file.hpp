#pragma once
// A requested content file as an absolute path inside the content root, its logical path, and
// its modification time and size.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/err/error.hpp"

namespace vantle_publish::serve {

// `path` (absolute, or relative to `content_root`) made absolute lexically; it need not exist
// and links are not followed. Fails with "resolve path failed: {}" (the current folder cannot
// be read) or "file is outside content root {}: {}" (root, then the absolute path).
base::Result<std::filesystem::path> resolve_content_file(const std::filesystem::path& path,
                                                         const std::filesystem::path& content_root);

// "/" and the part of `path` below `content_root`, "\" written as "/" and invalid UTF-8
// replaced; "/" for the root itself; "strip content root" when `path` lies elsewhere.
base::Result<std::string> logical_path_under_root(const std::filesystem::path& path,
                                                  const std::filesystem::path& content_root);

struct MtimeSize {
    std::uint64_t mtime_ns = 0;  // since 1970; 0 for an earlier time
    std::uint64_t size = 0;
    friend bool operator==(const MtimeSize&, const MtimeSize&) = default;
};

// Links followed; "stat failed: {}" when the file cannot be examined.
base::Result<MtimeSize> file_mtime_size(const std::filesystem::path& path);

}  // namespace vantle_publish::serve
