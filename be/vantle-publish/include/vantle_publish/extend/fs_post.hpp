#pragma once
// One Markdown note of the content tree read from disk into a post.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/err/error.hpp"
#include "base/os/unique_fd.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/engine.hpp"

namespace vantle_publish::extend::fs_post {

struct LoadedPost {
    vantle_publish_core::domain::PostItem post;
    std::filesystem::path path;  // the absolute path read
    std::string text;
};

// The engine's content root opened once, so that the notes read beneath it while it is held do
// not open it again each. A root that does not open is kept with its error, which each note read
// beneath it reports as its own.
class ContentRoot {
public:
    explicit ContentRoot(std::filesystem::path path);
    const std::filesystem::path& path() const { return path_; }
    bool is_open() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }
    int open_error() const { return open_errno_; }

private:
    std::filesystem::path path_;
    base::os::UniqueFd fd_;
    int open_errno_ = 0;
};

// Reads the note at `path` (absolute, or relative to the engine's content root) and parses it
// in the site's time zone (the local zone when the site names none that exists). The logical
// path comes from the note's place under the root unless `logical_path` is given; the
// modification time (nanoseconds since 1970, 0 before) and size come from the file unless
// given; creation and modification times (whole seconds) stand in for missing front-matter
// dates, the modification time also for a creation time the file system does not keep. The
// file is opened beneath a descriptor of the content root: links are followed only while they
// stay inside it.
//
// Errors: "not support read post out of directory" (before anything is opened),
// "resolve path failed: {}", "detect file meta failed: {}", "read file modified: {}",
// "read file failed: {}" (also for text that is not UTF-8), and the post parser's own.
base::Result<LoadedPost> load_core_from_disk(const std::shared_ptr<vantle_publish_core::engine::PublishEngine>& engine,
                                             const std::filesystem::path& path,
                                             std::optional<std::string> logical_path = std::nullopt,
                                             std::optional<std::uint64_t> mtime_ns = std::nullopt,
                                             std::optional<std::uint64_t> size = std::nullopt);
// The same beneath `root`, the engine's content root held open by the caller.
base::Result<LoadedPost> load_core_beneath(const ContentRoot& root,
                                           const std::shared_ptr<vantle_publish_core::engine::PublishEngine>& engine,
                                           const std::filesystem::path& path, std::optional<std::string> logical_path,
                                           std::optional<std::uint64_t> mtime_ns, std::optional<std::uint64_t> size);

// The post alone, with the modification time and size the caller read (`file_mtime_size`).
base::Result<vantle_publish_core::domain::PostItem> create_core_from_file(
    const std::shared_ptr<vantle_publish_core::engine::PublishEngine>& engine, const std::filesystem::path& path,
    std::optional<std::string> logical_path, std::uint64_t mtime_ns, std::uint64_t size);

}  // namespace vantle_publish::extend::fs_post
