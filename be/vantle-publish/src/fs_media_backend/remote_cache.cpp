/*
 * Answers a remote URL with a local copy, downloading it only when no copy exists. The digest of
 * the URL text gives a path stem, and a lock on that URL is held from the lookup to the return. A
 * copy found on disk is identified from its first bytes and measured; otherwise the body is
 * streamed into a temporary file while its first bytes are kept aside, and these decide the
 * extension under which the file is moved into place. Both ways end in the same public URL shape,
 * with width and height filled in for images only.
 */
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "base/err/os_error.hpp"
#include "base/hash/digest.hpp"
#include "base/http/client.hpp"
#include "base/mime/mime.hpp"
#include "base/os/write_all.hpp"
#include "base/url/url.hpp"
#include "fs_media_backend/fs_media_backend.hpp"
#include "fs_media_backend/keyed_locks.hpp"
#include "fs_media_backend/sharded_stem.hpp"
#include "serve/temp_file.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish_core/media_file_cache.hpp"

namespace vantle_publish::fs_media_backend {

namespace fs = std::filesystem;
using vantle_publish_core::engine::RemoteMediaInfo;
using namespace std::chrono_literals;

namespace {

// Leading bytes enough for every signature the content sniffer knows.
constexpr std::size_t kHeadBytes = 16;

// A copy named after the stem and any extension ("{stem}.*"), when one is there.
base::Result<std::optional<fs::path>> find_cached(const fs::path& base) {
    // The stem's extension is not known before the bytes are seen, so the folder has to be
    // searched by name. The dot belongs to the prefix: a file named by the bare stem, as an
    // unknown type is stored, does not match.
    const fs::path folder = base.parent_path();
    const std::string prefix = base.filename().native() + ".";
    std::error_code ec;
    // A folder that cannot be examined counts as missing here; errors are reported only from the
    // listing below.
    if (!fs::exists(folder, ec)) return std::nullopt;
    // A failed open or step sets `ec` and ends the loop, so it is checked once afterwards to tell
    // a broken listing from one without a match. An entry whose own status cannot be read is
    // merely passed over.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::error_code status_ec;
        if (name.starts_with(prefix) && fs::is_regular_file(it->status(status_ec))) return it->path();
    }
    if (ec) return std::unexpected(base::err::os_error(ec).context("detect file mime failed"));
    return std::nullopt;
}

base::Result<std::string> read_head(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::unexpected(base::err::os_error(errno).context("detect file mime failed"));
    std::string head(kHeadBytes, '\0');
    // Cut to the bytes actually read, so a file shorter than the head, even an empty one, yields a
    // short string and not trailing zeros that the sniffer would see.
    head.resize(std::fread(head.data(), 1, head.size(), file));
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return base::err::fail("detect file mime failed");
    return head;
}

// The size of an image's header, by the file's extension.
base::Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> image_size_of(const fs::path& path,
                                                                                   std::string_view mime) {
    // No size is a valid answer for other media and differs from the error below, which means an
    // image whose header could not be read.
    if (!mime.starts_with("image/")) return std::nullopt;
    auto size = vantle_publish_core::media_file_cache::read_image_dimensions_fast(path);
    if (!size) return std::unexpected(std::move(size.error()).context("detect image size failed"));
    return std::pair{size->width, size->height};
}

// `size` must hold a value, as it is dereferenced unchecked; both callers return its error first.
// An empty optional inside it leaves width and height unset.
RemoteMediaInfo info(std::string url,
                     const base::Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>>& size) {
    RemoteMediaInfo out{std::move(url), std::nullopt, std::nullopt};
    if (*size) {
        out.width = (*size)->first;
        out.height = (*size)->second;
    }
    return out;
}

}  // namespace

base::Result<RemoteMediaInfo> FsMediaBackend::cache_remote_url(std::string_view url, std::string_view external_dir,
                                                               std::string_view cdn_prefix) const {
    // The text is hashed as given, without normalising, so two spellings of one address get two
    // copies.
    const std::string stem = sharded_stem(base::hash::sha256_hex(url));
    const fs::path base = fs::path(std::string(external_dir)) / stem;
    const std::string public_stem = std::string(cdn_prefix) + "assets/external/" + stem;
    // Taken before the lookup: a second caller for the same URL waits through the first one's
    // download and then finds its copy. Taken after the lookup, both would see nothing and fetch.
    const auto held = downloads_->hold(url);

    auto cached = find_cached(base);
    if (!cached) return std::unexpected(std::move(cached.error()));
    if (*cached) {
        auto head = read_head(**cached);
        if (!head) return std::unexpected(std::move(head.error()));
        // The type comes from the bytes again, while the returned URL keeps the extension the file
        // has on disk. An unknown type passes an empty mime, which gives no size and no error.
        const auto sniffed = base::mime::sniff(*head);
        auto size = image_size_of(**cached, sniffed ? sniffed->mime : std::string_view());
        if (!size) return std::unexpected(std::move(size.error()));
        return info(public_stem + paths::path_text((*cached)->extension()), size);
    }

    std::error_code ec;
    // `create_directories` also returns false when the folder is there by then, for instance made
    // by a call for another URL of the same shard, so only a set `ec` counts as failure.
    if (!fs::exists(base.parent_path(), ec) && !fs::create_directories(base.parent_path(), ec) && ec)
        return std::unexpected(base::err::os_error(ec).context("get external dir failed"));
    auto parsed = base::url::Url::parse(url);
    if (!parsed) return std::unexpected(std::move(parsed.error()).context("download external resource failed"));
    if (parsed->scheme() != "http" && parsed->scheme() != "https")
        return std::unexpected(
            base::Error("not an http or https url: " + std::string(url)).context("download external resource failed"));

    serve::TempFile temp;
    if (auto made = temp.create(base); !made)
        return std::unexpected(std::move(made.error()).context("save external resource failed"));
    std::string head;
    // Kept outside the callback because the callback can only answer true or false; the cause of a
    // failed write would otherwise be lost.
    std::optional<base::Error> write_error;
    base::http::ClientRequest request{
        .url = std::string(url),
        .timeout = 30s,
        .on_body =
            [&](std::string_view piece) {
                // Pieces may be of any length, so the head fills across them: with pieces of 10
                // and 20 bytes it takes 10, then 6, and nothing after that. The whole piece still
                // goes to the file.
                if (head.size() < kHeadBytes) head.append(piece.substr(0, kHeadBytes - head.size()));
                auto written = base::os::write_all(temp.fd(), piece);
                if (!written) write_error = base::err::os_error(written.error());
                return written.has_value();
            },
        .body_seen_only = true,
        .address_check = base::http::public_addresses_only(remote_.allowed_hosts, remote_.refused_addresses),
        .max_body_size = remote_.max_bytes,
    };
    auto response = base::http::Client().fetch(request);
    // Checked before the response, since a write that failed made the callback return false and
    // the fetch may then report an error of its own; the disk's cause is the one to pass on.
    if (write_error) return std::unexpected(std::move(*write_error).context("write external resource failed"));
    if (!response) return std::unexpected(std::move(response.error()).context("download external resource failed"));
    // The body of such an answer has already gone into the temporary file, but returning here
    // comes before either commit, so it never gets a name a later lookup would find.
    if (response->status < 200 || response->status > 299) {
        return std::unexpected(base::Error("status " + std::to_string(response->status) + ": " + std::string(url))
                                   .context("download external resource failed"));
    }

    const auto sniffed = base::mime::sniff(head);
    if (!sniffed) {
        // Never taken for a cached copy, so the next call fetches it again.
        if (auto moved = temp.commit(base); !moved)
            return std::unexpected(std::move(moved.error()).context("save external resource failed"));
        return RemoteMediaInfo{public_stem, std::nullopt, std::nullopt};
    }
    const fs::path target = paths::path_text(base) + "." + std::string(sniffed->extension);
    if (auto moved = temp.commit_unless_present(target); !moved) {
        return std::unexpected(std::move(moved.error())
                                   .context("rename " + paths::path_text(base) + " to " + paths::path_text(target))
                                   .context("rename file failed"));
    }
    // Measured at the final name, because the file standing there, possibly another writer's, is
    // the one the returned URL leads to.
    auto size = image_size_of(target, sniffed->mime);
    if (!size) return std::unexpected(std::move(size.error()));
    return info(public_stem + "." + std::string(sniffed->extension), size);
}

}  // namespace vantle_publish::fs_media_backend
