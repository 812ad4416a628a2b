#pragma once
// The index snapshot file `__vantle/cache/index-snapshot.json` of a work folder: the post index
// written out after rebuilds and changes, so the next start parses only the notes that changed.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/err/error.hpp"
#include "base/json/form.hpp"
#include "base/os/unique_fd.hpp"
#include "vantle_publish_core/dir_config.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vantle_publish::storage::snapshot_persist {

inline constexpr std::uint32_t kFormatVersion = 2;

// The whole file. Written compact in member order, `folders` by ascending key, both default
// templates always (null when none). Read from an object (keys in any order, unknown keys
// skipped, a key twice refused; all but the two templates required) or from an array of the
// eleven values in member order.
struct PersistedIndexEnvelope {
    using Aliases = std::map<std::string, std::vector<std::string>>;

    std::uint32_t format_version = kFormatVersion;
    std::string work_fp_digest;
    std::string work_fp_debug;
    std::string base_prefix;
    std::vector<vantle_publish_core::domain::PostItem> posts;
    Aliases aliases_by_path;
    std::map<std::string, std::string> ref_defs;
    vantle_publish_core::dir_config::FolderMap folders;
    std::optional<std::string> default_project_template;
    std::optional<std::string> default_theme_template;
    Aliases meta_aliases;  // written empty; not read back into the index

    friend bool operator==(const PersistedIndexEnvelope&, const PersistedIndexEnvelope&) = default;
};

const base::json::form::Record<PersistedIndexEnvelope>& form_record(std::type_identity<PersistedIndexEnvelope>);

// Compact JSON text of the envelope.
std::string encode(const PersistedIndexEnvelope& envelope);
// The posts as the envelope's `posts` array holds them, without its brackets: a run of posts can
// be encoded apart from the others (on a thread of its own) and the runs joined by `store_with_posts`.
std::string encode_posts(std::span<const vantle_publish_core::domain::PostItem> posts);

// Which content scans of a post its stored text holds.
struct StoredScans {
    bool links = false;      // an outgoing link
    bool resources = false;  // a content resource
};

// A snapshot read in two steps, so that its posts, nearly all of its bytes, can be decoded on
// several threads: everything but the posts decoded, and where each post's text lies.
struct SplitSnapshot {
    // Where the value of one of a post's content scans lies in the post's text.
    struct ScanSpan {
        std::size_t begin = 0, size = 0;
        bool links = false;  // its outgoing links; else its content resources
    };
    // The content scans of a post as the split read met them on its top level, in order; not
    // `known` when that read did not walk the post key by key or met more than two.
    struct PostScans {
        bool known = false;
        std::uint8_t count = 0;
        ScanSpan at[2];
    };

    std::string text;
    PersistedIndexEnvelope head;                                  // without posts
    std::vector<std::pair<std::size_t, std::size_t>> post_spans;  // offset and length in `text`
    std::vector<PostScans> post_scans;                            // one per post, as `post_spans`

    // Post `i`; the failure of the whole file's decode when it is not a post.
    base::Result<vantle_publish_core::domain::PostItem> read_post(std::size_t i) const;

    // Post `i` with its content scans left unread: `content_resources` and `outgoing_links` are
    // empty whatever the text holds, and `stored` tells whether it holds any of them.
    // The scans are skipped by their brackets and strings alone, so a scan whose elements do not
    // decode shows only in `read_post`; anything else that does not decode fails as there.
    // `scratch` is the caller's buffer, kept from one post to the next.
    struct PostWithoutScans {
        vantle_publish_core::domain::PostItem post;
        StoredScans stored;
    };
    base::Result<PostWithoutScans> read_post_without_scans(std::size_t i, std::string& scratch) const;
};

// The posts of a snapshot file read again one by one, each whole, from the file they were first
// read from, for as long as that file stays as it was read.
class StoredPostTexts {
public:
    // What tells one state of a file from another: a file renamed over the path, or written
    // again in place to another length or at another time than the clock's tick of the read,
    // has another.
    struct Identity {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified_ns = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    StoredPostTexts() = default;
    StoredPostTexts(std::filesystem::path path, base::os::UniqueFd fd, Identity read_as,
                    std::vector<std::pair<std::size_t, std::size_t>> spans)
        : path_(std::move(path)), fd_(std::move(fd)), read_as_(read_as), spans_(std::move(spans)) {}

    std::size_t size() const { return spans_.size(); }
    // Post `i`, content scans and all. Errors "read index snapshot: {}" (the path, over the
    // cause) when it cannot be read, "index snapshot changed since it was read: {}" (the path)
    // when the file is no longer as it was, else the failure of the post's decode.
    base::Result<vantle_publish_core::domain::PostItem> read_post(std::size_t i) const;

private:
    std::filesystem::path path_;
    base::os::UniqueFd fd_;
    Identity read_as_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;  // each post's offset and length in the file
};

// A snapshot whose posts were decoded without their content scans.
struct ScanlessSnapshot {
    PersistedIndexEnvelope envelope;  // all but its posts (left empty)
    // Its posts without content scans, each made in a shared place where it is read, so that an
    // index takes it as it is.
    std::vector<std::shared_ptr<vantle_publish_core::domain::PostItem>> posts;
    std::vector<StoredScans> stored;  // one per post: what its stored text holds
    StoredPostTexts whole_posts;
};

class SnapshotFilePersist {
public:
    // The file of `work_dir`; touches nothing.
    static SnapshotFilePersist from_work_dir(const std::filesystem::path& work_dir);

    const std::filesystem::path& path() const { return path_; }

    // Nothing when the file is missing (silently), undecodable or of another format version
    // (each with a warning); an envelope of format version 2 otherwise. Error
    // "read index snapshot: {}" when the file exists but cannot be read.
    base::Result<std::optional<PersistedIndexEnvelope>> load() const;
    // The file split for a decode on several threads, for a file in the object form this writer
    // writes and of format version 2; nothing otherwise (missing, malformed outside the posts,
    // another version or form), without a warning: `load` then tells what is wrong. A post that
    // is malformed may show only in its `read_post`. Errors as for `load`.
    base::Result<std::optional<SplitSnapshot>> load_split() const;
    // The file's posts decoded without their content scans (as `read_post_without_scans` gives
    // them) on several threads, the file read in runs side by side through small buffers, so
    // its text is never held whole. For a file in the object form this writer writes, of format
    // version 2, whose posts all decode so and which stays as it was while it is read; nothing
    // otherwise, without a warning (`load_split` and `load` then tell what is wrong). Errors as
    // for `load`.
    base::Result<std::optional<ScanlessSnapshot>> load_without_scans() const;
    // Replaces the file whole through a temporary file renamed over it, so a killed process or
    // a second writer leaves the old or a new complete file. The file is not flushed to disk: one
    // that a power loss spoils does not decode, which costs the next start a full parse. Errors
    // "prepare snapshot path: {}", "write index snapshot: {}".
    base::Result<void> store(const PersistedIndexEnvelope& envelope) const;
    // `store` of `head` with the posts `post_pieces` encode (`encode_posts` of consecutive runs,
    // in order) in place of its own, which it leaves out: the same bytes as `store` of the
    // envelope holding those posts.
    base::Result<void> store_with_posts(const PersistedIndexEnvelope& head,
                                        std::span<const std::string> post_pieces) const;

private:
    explicit SnapshotFilePersist(std::filesystem::path path) : path_(std::move(path)) {}
    base::Result<void> write_parts(std::span<const std::string_view> parts) const;
    std::filesystem::path path_;
};

}  // namespace vantle_publish::storage::snapshot_persist
