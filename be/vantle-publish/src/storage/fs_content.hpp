#pragma once
// The content reader of a site on disk: notes and files of the content tree by logical path,
// never outside the content root.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "vantle_publish_core/engine_hosts.hpp"

namespace vantle_publish::storage::fs_content {

// A file of the content tree and the canonical root it lies under.
struct ResolvedPath {
    std::filesystem::path canonical_root;
    std::filesystem::path path;
};

class FsContentReader final : public vantle_publish_core::engine::ContentReader {
public:
    explicit FsContentReader(std::filesystem::path content_root) : content_root_(std::move(content_root)) {}

    // "read markdown failed: {}" when the file is missing, not UTF-8 or unreadable.
    base::Result<std::string> read_markdown(std::string_view logical_path) const override;
    // The bytes, and the media type of the extension ("application/octet-stream" when unknown);
    // "read asset failed: {}" when the file cannot be read.
    base::Result<vantle_publish_core::engine::ContentAsset> read_asset(std::string_view logical_path) const override;

    // The file a logical path names: leading "/" ignored, the rest under the content root,
    // links resolved when it exists, taken lexically when it does not. Fails with
    // "canonicalize content_root failed: {}", "resolve path failed: {}" or, for a path that
    // leads outside the root, "path traversal detected: {}".
    base::Result<std::filesystem::path> resolve_path(std::string_view logical_path) const;

private:
    base::Result<ResolvedPath> resolve(std::string_view logical_path) const;

    std::filesystem::path content_root_;
};

}  // namespace vantle_publish::storage::fs_content
