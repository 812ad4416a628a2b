/*
 * Turns large work-tree files into LFS pointers in the index, and tells whether a work-tree file
 * is still the content its staged pointer names. Staging hashes the file, copies it into the
 * object store inside the git directory, lists its id as pending and only then puts the pointer
 * into the index, so a failure on the way leaves no pointer without a stored object. The pending
 * list is a text file with one id a line, read and rewritten whole when an id is added. Staging
 * applies only when the origin remote is a cloud URL.
 */
#include "lfs.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/err/os_error.hpp"
#include "base/hash/digest.hpp"
#include "base/log/log.hpp"
#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "lfs_internal.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "repo_internal.hpp"
#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/handles.hpp"

namespace vnkn_serve::git::lfs {
namespace fsys = std::filesystem;

namespace {

constexpr std::string_view BUILT_IN_ORIGINS[] = {"https://git.vantlenote.com", "https://lfs.vantlenote.com"};
constexpr size_t HASH_READ_SIZE = 65'536;

// The character after the prefix must be a slash: for the origin "host", "host/repo" passes and
// "hostile/repo" does not. Case is compared as it stands, so callers lower both sides first.
bool at_or_under(std::string_view url, std::string origin) {
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return url == origin || (url.size() > origin.size() && url.starts_with(origin) && url[origin.size()] == '/');
}

bool is_hex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::optional<std::uint64_t> parse_size(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With v = 1844674407370955161, the digit 5 still
        // fits and gives the 64-bit maximum, while for 6 the bound drops to 1844674407370955160
        // and the number is refused.
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

std::optional<std::string> read_whole(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

bool is_regular(const fsys::path& p) {
    std::error_code ec;
    return fsys::is_regular_file(p, ec);
}

FsError store_err(const std::error_code& ec) { return FsError{"lfs_store", base::err::os_error_text(ec)}; }

// Stricter than parse_pointer, which also takes capital digits and lowers them.
bool is_object_id(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The process id and a counter shared by all instances keep parallel writers apart. The name stays
// in the target's folder, so the rename in commit does not cross file systems.
TempBeside::TempBeside(const fsys::path& target) : target_(target) {
    static std::atomic<unsigned> counter{0};
    path_ = target;
    path_ += fmt::format(".incoming-{}-{}", ::getpid(), counter.fetch_add(1));
}

// An empty path means commit succeeded and there is nothing to remove. After a failed commit, or
// none, the path is still set and the temporary file is deleted.
TempBeside::~TempBeside() {
    if (path_.empty()) return;
    std::error_code ec;
    fsys::remove(path_, ec);
}

std::error_code TempBeside::commit() {
    std::error_code ec;
    fsys::rename(path_, target_, ec);
    if (!ec) path_.clear();
    return ec;
}

bool is_quillo_git_url(std::string_view url_in) {
    std::string url = base::text::ascii_lowercase(base::text::trim(url_in));
    if (url.empty()) return false;
    for (std::string_view origin : BUILT_IN_ORIGINS)
        if (at_or_under(url, std::string(origin))) return true;
    if (const char* extra = std::getenv("QUILLO_CLOUD_GIT_ORIGIN"); extra && base::text::is_valid_utf8(extra)) {
        std::string o(base::text::trim(extra));
        while (!o.empty() && o.back() == '/') o.pop_back();
        o = base::text::ascii_lowercase(o);
        // An origin of nothing but slashes is empty by now, and an empty origin would match any
        // URL that starts with a slash, such as a local path.
        if (!o.empty() && at_or_under(url, o)) return true;
    }
    return false;
}

bool is_enabled_for_repo(const Repository& repo) {
    // Read from a configuration snapshot: looking the remote up through libgit2 costs a regular
    // expression match (and in libgit2 1.5 leaks its match data) on every status call.
    const auto url = repo::config_text(repo, "remote.origin.url");
    return url && base::text::is_valid_utf8(*url) && is_quillo_git_url(*url);
}

// These exact bytes become the blob, so a change in wording, order or line ends would give
// unchanged files a new blob id.
std::string format_pointer(std::string_view oid, std::uint64_t size) {
    return fmt::format("version {}\noid sha256:{}\nsize {}\n", POINTER_VERSION, oid, size);
}

// Lines may come in any order and unknown ones are passed over. When a field is repeated the last
// valid value wins, and a malformed one leaves the earlier value standing.
std::optional<Pointer> parse_pointer(std::string_view text_in) {
    bool versioned = false;
    std::optional<std::string> oid;
    std::optional<std::uint64_t> size;
    size_t pos = 0;
    while (pos <= text_in.size()) {
        size_t nl = text_in.find('\n', pos);
        std::string_view line = text_in.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // Moving one past the end is what stops the loop on a last line without a newline, since
        // the loop still runs when pos equals the size.
        pos = nl == std::string_view::npos ? text_in.size() + 1 : nl + 1;
        line = base::text::trim(line);
        if (line.empty()) continue;
        if (line.starts_with("version ")) {
            if (base::text::trim(line.substr(8)) == POINTER_VERSION) versioned = true;
        } else if (line.starts_with("oid sha256:")) {
            std::string_view rest = base::text::trim(line.substr(11));
            if (rest.size() == 64 && is_hex(rest)) oid = base::text::ascii_lowercase(rest);
        } else if (line.starts_with("size ")) {
            if (auto v = parse_size(base::text::trim(line.substr(5)))) size = v;
        }
    }
    if (!versioned || !oid || !size) return std::nullopt;
    return Pointer{*oid, *size};
}

Result<FileHash> hash_file(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fs::fs_fail("lfs_read", fmt::format("open {}: {}", path.string(), base::err::os_error_text(errno)));
    base::hash::Digest digest(base::hash::Algorithm::Sha256);
    std::vector<char> buf(HASH_READ_SIZE);
    std::uint64_t count = 0;
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last, short read sets the stream's fail state but still delivers bytes, so the count
        // decides: a file of 100,000 bytes arrives as 65,536 and then 34,464.
        std::streamsize n = in.gcount();
        if (n <= 0) break;
        digest.update(std::string_view(buf.data(), static_cast<size_t>(n)));
        count += static_cast<std::uint64_t>(n);
    }
    if (in.bad()) return fs::fs_fail("lfs_read", base::err::os_error_text(errno));
    return FileHash{digest.finish_hex(), count};
}

// An id starting with "ab12" lies under lfs/objects/ab/12/ with its full id as the file name. The
// id needs at least two characters, or the second substr throws.
fsys::path object_path(const Repository& repo, std::string_view oid) {
    fsys::path git_dir = git_repository_path(repo.get());
    return git_dir / "lfs" / "objects" / std::string(oid.substr(0, 2)) / std::string(oid.substr(2, 2)) /
           std::string(oid);
}

fsys::path pending_path(const Repository& repo) {
    return fsys::path(git_repository_path(repo.get())) / "lfs" / "pending";
}

Status store_local_object(const Repository& repo, std::string_view oid, const fsys::path& source) {
    fsys::path dest = object_path(repo, oid);
    // Objects are named by their hash and appear under that name only through a rename, so one
    // already present need not be copied again.
    if (is_regular(dest)) return {};
    std::error_code ec;
    fsys::create_directories(dest.parent_path(), ec);
    if (ec) return std::unexpected(store_err(ec));
    // A partly copied object must never sit under its final name: copy beside it, then rename.
    TempBeside tmp(dest);
    fsys::copy_file(source, tmp.path(), fsys::copy_options::overwrite_existing, ec);
    if (!ec) ec = tmp.commit();
    if (ec) return fs::fs_fail("lfs_store", fmt::format("copy to {}: {}", dest.string(), base::err::os_error_text(ec)));
    return {};
}

// A missing or unreadable list reads as empty. Lines are trimmed and blank ones dropped, but the
// ids are not checked for form.
std::vector<std::string> read_pending(const Repository& repo) {
    std::vector<std::string> ids;
    auto text = read_whole(pending_path(repo));
    if (!text) return ids;
    size_t pos = 0;
    while (pos < text->size()) {
        size_t nl = text->find('\n', pos);
        std::string_view line(text->data() + pos, (nl == std::string::npos ? text->size() : nl) - pos);
        pos = nl == std::string::npos ? text->size() : nl + 1;
        line = base::text::trim(line);
        if (!line.empty()) ids.emplace_back(line);
    }
    return ids;
}

Status write_pending(const Repository& repo, const std::vector<std::string>& ids) {
    fsys::path p = pending_path(repo);
    std::error_code ec;
    if (ids.empty()) {
        fsys::remove(p, ec);
        return {};
    }
    fsys::create_directories(p.parent_path(), ec);
    if (ec) return std::unexpected(store_err(ec));
    std::string text;
    for (const auto& id : ids) text += id + "\n";
    if (std::error_code wec = fs::replace_file(p, text)) return std::unexpected(store_err(wec));
    return {};
}

Status add_pending(const Repository& repo, std::string_view oid) {
    std::vector<std::string> ids = read_pending(repo);
    // Keeps the ids unique, and staging the same content again does not rewrite the file.
    for (const auto& id : ids)
        if (id == oid) return {};
    ids.emplace_back(oid);
    return write_pending(repo, ids);
}

// False is given only before anything has been stored or staged, so the caller can still add the
// file normally. An error can come after the object or the pending id was written; both are found
// and reused on the next attempt.
Result<bool> try_stage_file_as_lfs(const Repository& repo, const fsys::path& work_dir, std::string_view rel_path,
                                   git_index* index) {
    if (!is_enabled_for_repo(repo)) return false;
    fsys::path abs = work_dir / std::string(rel_path);
    std::error_code ec;
    if (!fsys::is_regular_file(abs, ec)) return false;
    std::uint64_t length = fsys::file_size(abs, ec);
    if (ec) return fs::fs_fail("lfs_read", base::err::os_error_text(ec));
    if (length < MIN_POINTER_FILE_SIZE) return false;
    // A file of exactly 10,485,760 bytes is still accepted. One byte more is an error rather than
    // false, so it does not fall back to an ordinary blob.
    if (length > MAX_POINTER_FILE_SIZE)
        return fs::fs_fail("lfs_object_too_large", fmt::format("file {} is {} bytes; LFS max is {} (Quillo Cloud)",
                                                               rel_path, length, MAX_POINTER_FILE_SIZE));
    auto hashed = hash_file(abs);
    if (!hashed) return std::unexpected(hashed.error());
    // Catches a file that grew or shrank during hashing, whose pointer would otherwise carry a
    // size that does not belong to its hash.
    if (hashed->size != length) return fs::fs_fail("lfs_read", fmt::format("size changed while hashing {}", rel_path));
    if (auto s = store_local_object(repo, hashed->oid, abs); !s) return std::unexpected(s.error());
    if (auto s = add_pending(repo, hashed->oid); !s) return std::unexpected(s.error());

    std::string pointer = format_pointer(hashed->oid, length);
    std::string entry_path(rel_path);
    // Index paths use forward slashes on every platform.
    for (char& c : entry_path)
        if (c == '\\') c = '/';
    git_index_entry entry{};
    entry.mode = 0100644;
    entry.file_size = static_cast<std::uint32_t>(pointer.size());
    entry.path = entry_path.c_str();
    // Also writes the pointer text as a blob into the object database, so the index must belong to
    // a repository. The entry borrows entry_path, which has to live through this call.
    if (int rc = git_index_add_from_buffer(index, &entry, pointer.data(), pointer.size()); rc < 0)
        return std::unexpected(git_err(rc));
    base::log::event(
        base::log::Level::Info, "vnkn_serve::git::lfs", "LFS clean: staged pointer",
        {{"path", std::string_view(entry_path)}, {"oid", std::string_view(hashed->oid)}, {"size", length}});
    return true;
}

bool worktree_matches_lfs_pointer(const Repository& repo, const fsys::path& work_dir, std::string_view rel_path) {
    git_index* raw_index = nullptr;
    if (git_repository_index(&raw_index, repo.get()) < 0) {
        git_error_clear();
        return false;
    }
    IndexPtr index(raw_index);
    std::string path(rel_path);
    // Stage 0 only, so a path in conflict has no entry here and counts as not matching.
    const git_index_entry* entry = git_index_get_bypath(raw_index, path.c_str(), 0);
    // Entries staged by try_stage_file_as_lfs carry the length of the pointer text as their size,
    // so larger ones are ruled out without loading a blob.
    if (!entry || entry->file_size > MAX_POINTER_TEXT_SIZE) return false;
    git_blob* raw_blob = nullptr;
    if (git_blob_lookup(&raw_blob, repo.get(), &entry->id) < 0) {
        git_error_clear();
        return false;
    }
    BlobPtr blob(raw_blob);
    std::string_view content(static_cast<const char*>(git_blob_rawcontent(raw_blob)),
                             static_cast<size_t>(git_blob_rawsize(raw_blob)));
    if (!base::text::is_valid_utf8(content)) return false;
    auto pointer = parse_pointer(content);
    if (!pointer) return false;
    fsys::path abs = work_dir / path;
    std::error_code ec;
    if (!fsys::is_regular_file(abs, ec)) return false;
    // Compares sizes first, so a file of another length is settled without reading its content.
    if (fsys::file_size(abs, ec) != pointer->size || ec) return false;
    fsys::path object = object_path(repo, pointer->oid);
    // With the object at hand the bytes are compared directly, both files held in memory. If the
    // object is missing or either read fails, the work-tree file is hashed and compared with the
    // pointer instead.
    if (is_regular(object)) {
        auto a = read_whole(abs);
        auto b = read_whole(object);
        if (a && b) return *a == *b;
    }
    auto hashed = hash_file(abs);
    return hashed && hashed->oid == pointer->oid && hashed->size == pointer->size;
}

}  // namespace vnkn_serve::git::lfs
