#pragma once
// Read-only sources of files addressed by relative "/"-separated paths, usable from any
// thread, and the source over a folder of the file system.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::embed {

struct Metadata {
    std::array<std::uint8_t, 32> sha256{};
    // Seconds since the Unix epoch, where the source knows them.
    std::optional<std::uint64_t> last_modified;
    std::optional<std::uint64_t> created;
};

struct File {
    std::string data;
    Metadata metadata;
};

class Embed {
public:
    virtual ~Embed() = default;

    // The file at `path`; absent when the source has no such file or cannot read it.
    virtual std::optional<File> get(std::string_view path) const = 0;
    // The relative paths of all files of the source.
    virtual std::vector<std::string> iter() const = 0;
};

// The files below a folder, which is taken as given (nothing is checked up front).
// `get` answers absent for an absolute path or one with a ".." component, so nothing
// outside the folder is read through it. `iter` walks depth first, the entries of each
// folder in byte order of their names, following symbolic links without entering a folder
// already being walked; unreadable entries and names that are not UTF-8 are skipped.
class Folder : public Embed {
public:
    explicit Folder(std::string dir) : dir_(std::move(dir)) {}

    const std::string& dir() const { return dir_; }

    std::optional<File> get(std::string_view path) const override;
    std::vector<std::string> iter() const override;

private:
    std::string dir_;
};

}  // namespace base::embed
