// Fuzzes the reading of merge conflicts: the input is a conflict entry of a repository's index
// (the path, then the text of ours and of theirs, each after a NUL byte), often texts full of
// conflict markers. The entry is written into a real repository's index and read back as the
// conflict routes read it: the sides come back as their texts (invalid UTF-8 replaced), a binary
// side is refused, and the conflicted paths are listed. A broken rule aborts the run like a crash
// does.

#include <git2.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/text/utf8.hpp"
#include "fuzz_rules.hpp"
#include "vnkn_serve/git/conflict.hpp"
#include "vnkn_serve/git/handles.hpp"
#include "vnkn_serve/git/repo.hpp"

namespace {

namespace sfs = std::filesystem;
namespace git = vnkn_serve::git;
using fuzz_rules::broken;

constexpr std::size_t kMaxInput = 16 * 1024;

// A repository in a temporary folder. Every blob of every input stays among its objects, so it
// is made anew after a number of inputs.
class Repo {
public:
    static constexpr int kInputsPerRepo = 1024;

    Repo() { make(); }
    ~Repo() { drop(); }

    const sfs::path& dir() const { return dir_; }
    const git::Repository& repo() const { return repo_; }
    // Counts an input; the repository is made anew when it has taken its share.
    void next_input() {
        if (++inputs_ < kInputsPerRepo) return;
        drop();
        make();
    }

private:
    void make() {
        std::string pattern = (sfs::temp_directory_path() / "conflict-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir_ = pattern;
        git::ensure_libgit2();
        git_repository* raw = nullptr;
        if (git_repository_init(&raw, dir_.c_str(), 0) < 0) std::abort();
        repo_ = git::Repository(raw);
        inputs_ = 0;
    }
    void drop() {
        repo_ = git::Repository();
        std::error_code ec;
        sfs::remove_all(dir_, ec);
    }

    sfs::path dir_;
    git::Repository repo_;
    int inputs_ = 0;
};

Repo& repo() {
    static Repo made;
    return made;
}

bool add_blob(git_index_entry& entry, std::string_view path, std::string_view text, std::uint16_t stage) {
    if (git_blob_create_from_buffer(&entry.id, repo().repo().get(), text.data(), text.size()) < 0) return false;
    entry.path = path.data();
    entry.mode = GIT_FILEMODE_BLOB;
    entry.flags = static_cast<std::uint16_t>(stage << GIT_INDEX_ENTRY_STAGESHIFT);
    return true;
}

// Writes the conflict of `path` (and nothing else) into the repository's index file.
bool write_conflict(const std::string& path, std::string_view ours, std::string_view theirs) {
    git_index* raw = nullptr;
    if (git_repository_index(&raw, repo().repo().get()) < 0) return false;
    git::IndexPtr index(raw);
    git_index_clear(raw);
    git_index_entry our_entry{};
    git_index_entry their_entry{};
    if (!add_blob(our_entry, path, ours, 2) || !add_blob(their_entry, path, theirs, 3)) return false;
    if (git_index_conflict_add(raw, nullptr, &our_entry, &their_entry) < 0) {
        git_error_clear();
        return false;
    }
    return git_index_write(raw) == 0;
}

bool is_binary(std::string_view text) { return git_blob_data_is_binary(text.data(), text.size()) != 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    repo().next_input();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto first = input.find('\0');
    if (first == std::string_view::npos || first == 0) return 0;
    const std::string path(input.substr(0, first));
    std::string_view rest = input.substr(first + 1);
    const auto second = rest.find('\0');
    const std::string_view ours = rest.substr(0, second);
    const std::string_view theirs = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
    if (!write_conflict(path, ours, theirs)) return 0;

    auto read = git::conflict::conflict_read(repo().dir(), path);
    if (is_binary(ours) || is_binary(theirs)) {
        if (read) broken("a binary conflict was read as text", path);
    } else if (read) {
        if (read->ours != base::text::from_utf8_lossy(ours)) broken("ours came back as another text", ours);
        if (read->theirs != base::text::from_utf8_lossy(theirs)) broken("theirs came back as another text", theirs);
    }
    (void)git::conflict::list_conflicted_paths(repo().repo());
    return 0;
}
