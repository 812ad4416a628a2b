#pragma once
// A file notice: one change of a watched path as the watcher's subscribers receive it. Made once
// and never changed; it travels as a shared value, so every subscriber gets the same object.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vantle_publish::watcher {

class FileNotify {
public:
    enum class Kind : std::uint8_t {
        Create,  // a created path; a renamed path that exists when it is examined
        Update,  // an existing path whose content changed
        Delete,  // a removed path; a changed or renamed path that no longer exists
        Rename,  // a rename seen whole: old path and new path
        Modify,  // an existing path changed in a way the platform does not tell
    };

    // A notice of one path (any kind but Rename).
    static FileNotify of(Kind kind, std::filesystem::path path);
    static FileNotify rename(std::filesystem::path old_path, std::filesystem::path new_path);

    Kind kind() const { return kind_; }
    // The path; the old path of a Rename.
    const std::filesystem::path& path() const { return path_; }
    // The new path of a Rename; empty for the other kinds.
    const std::filesystem::path& new_path() const { return new_path_; }

    // Equal when kind and paths are.
    bool operator==(const FileNotify&) const = default;

    // The kind and the quoted paths: Create("/w/a.md"), Rename("/w/a.md", "/w/b.md").
    std::string debug_text() const;

private:
    FileNotify(Kind kind, std::filesystem::path path, std::filesystem::path new_path)
        : kind_(kind), path_(std::move(path)), new_path_(std::move(new_path)) {}

    Kind kind_;
    std::filesystem::path path_;
    std::filesystem::path new_path_;
};

using SharedNotify = std::shared_ptr<const FileNotify>;

// "Create", "Update", "Delete", "Rename", "Modify".
std::string_view kind_name(FileNotify::Kind kind);

// Hashes kind and paths, agreeing with ==.
struct FileNotifyHash {
    std::size_t operator()(const FileNotify& notice) const;
};

// The paths of one notice, one per step: the old and then the new path of a Rename, the one path
// of the others. Holds a reference to the notice.
class FileNotifyIterator {
public:
    explicit FileNotifyIterator(const FileNotify& notice) : notice_(notice) {}

    // The next path, or nullptr after the last.
    const std::filesystem::path* next();

private:
    const FileNotify& notice_;
    std::size_t position_ = 0;
};

}  // namespace vantle_publish::watcher
