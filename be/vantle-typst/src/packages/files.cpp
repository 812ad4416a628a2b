/*
 * Reads a package folder recursively into memory, naming each file by its path relative to that
 * folder, with forward slashes. Symbolic links are skipped, and one unreadable file fails the
 * whole call.
 */
#include "vantle_typst/packages.hpp"

#include "base/embed/read_file.hpp"

namespace vantle_typst::packages {

base::Result<std::vector<engine::File>> package_files(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::vector<engine::File> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        auto bytes = base::embed::read_regular_file(it->path().string());
        if (!bytes) return std::unexpected(bytes.error());
        files.push_back({fs::relative(it->path(), dir).generic_string(), std::move(*bytes)});
    }
    // An error in opening or advancing the iterator also ends the loop, so it must be told apart
    // from a normal end here.
    if (ec) return base::err::fail("read " + dir.string() + ": " + ec.message());
    return files;
}

}  // namespace vantle_typst::packages
