#pragma once
// Unpacking package archives (ZIP, gzip TAR, TAR) into a folder under safety rules shared by all
// packages: only regular files and folders, never a path outside the folder, caps on entries and
// unpacked bytes, and on unpacked bytes against the package's size. Past a cap the unpack fails
// with "archive unpacks to more than {} bytes" (and ", {} times its {} bytes" for the ratio).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"

namespace vantle_publish_core::unpack {

enum class Format { Zip, TarGz, Tar };

struct UnpackLimits {
    std::uint64_t max_unpacked_bytes = 0;
    std::size_t max_entries = 0;
    // Unpacked bytes at most this many times the package's own size (a package that is mostly
    // one compressed run is refused long before the absolute cap).
    std::uint64_t max_ratio = 200;
};

// What happens to an entry that is a link, a device or a path leaving the folder.
enum class Unsafe { Skip, Fail };

struct UnpackRules {
    UnpackLimits limits;
    Unsafe unsafe = Unsafe::Fail;
    // A leading "/" is dropped instead of counting as unsafe.
    bool strip_leading_slash = false;
    // The place below the folder of an entry's path (segments joined by "/", no "", "." or ".."
    // segment, never empty); none leaves the entry out. Unset: the path itself.
    std::function<std::optional<std::string>(std::string_view)> place{};
};

// Which step failed to open an archive: the file itself, or reading it as an archive.
enum class OpenStage { File, Archive };

class Reader {
public:
    // Errors carry their OpenStage as record.
    static base::Result<Reader> open_file(const std::filesystem::path& path, Format format);
    // `bytes` must outlive the reader.
    static base::Result<Reader> open_memory(std::string_view bytes, Format format);
    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();

    // Writes every entry the rules take below `folder` (an existing folder).
    base::Result<void> unpack(const std::filesystem::path& folder, const UnpackRules& rules);

    struct Impl;

private:
    explicit Reader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantle_publish_core::unpack
