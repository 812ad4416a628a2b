/*
 * Replaces a package folder by renames, so a partly unpacked archive does not show up under its
 * final name. An older package is first renamed aside, then put back if the new one cannot take
 * its place, or deleted once it has. Folder guards do the deleting when the function returns, on
 * failures too.
 */
#include "render/code_highlight/packages/unpack.hpp"

#include <optional>
#include <random>
#include <string>

#include "vantle_publish_core/unpack/archive_unpack.hpp"

namespace vantle_publish_core::render::code_highlight::packages {

namespace {

namespace fs = std::filesystem;

// The entry path below the top folder ("" for the top folder itself), or none when the entry
// lies elsewhere.
std::optional<std::string> inside_top(std::string_view path, std::string_view top) {
    if (path == top) {
        return std::string();
    }
    // The slash check keeps a longer name with the same start out: with top "js", "js/a" passes
    // and "jsx/a" does not.
    if (!path.starts_with(top) || path.size() <= top.size() || path[top.size()] != '/') {
        return std::nullopt;
    }
    return std::string(path);
}

// Removes the staging folder unless it was renamed into place.
struct Staging {
    fs::path path;
    ~Staging() {
        // The error code form of remove_all is used so that a failed cleanup does not throw from a
        // destructor.
        std::error_code ec;
        if (!path.empty()) {
            fs::remove_all(path, ec);
        }
    }
};

}  // namespace

base::Result<void> unpack_package(std::string_view bytes, const fs::path& cache_dir, std::string_view top,
                                  const UnpackLimits& limits) {
    auto reader = unpack::Reader::open_memory(bytes, unpack::Format::TarGz);
    if (!reader) {
        return base::err::fail("open archive: " + reader.error().message());
    }
    std::random_device random;
    // The staging folder sits in the cache folder so that the later rename stays within one folder
    // tree. The random number keeps two runs for the same package apart.
    Staging staging{cache_dir / (".staging-" + std::string(top) + "-" + std::to_string(random()))};
    std::error_code ec;
    fs::create_directories(staging.path / top, ec);
    if (ec) {
        return base::err::fail("create staging folder: " + ec.message());
    }
    const unpack::UnpackRules rules{
        .limits = {.max_unpacked_bytes = limits.max_unpacked_bytes, .max_entries = limits.max_entries},
        .unsafe = unpack::Unsafe::Skip,
        .strip_leading_slash = true,
        .place = [top](std::string_view path) { return inside_top(path, top); },
    };
    if (auto unpacked = reader->unpack(staging.path, rules); !unpacked) {
        return unpacked;
    }
    const fs::path final_path = cache_dir / top;
    if (fs::exists(final_path, ec)) {
        const fs::path old = cache_dir / (".old-" + std::string(top) + "-" + std::to_string(random()));
        // A folder cannot be renamed onto one that has files in it, so the old one has to move
        // first.
        fs::rename(final_path, old, ec);
        if (ec) {
            return base::err::fail("move old package folder aside: " + ec.message());
        }
        Staging old_folder{old};
        fs::rename(staging.path / top, final_path, ec);
        if (ec) {
            fs::rename(old, final_path, ec);
            // Disarms the guard, which would otherwise delete the old package if it is still under
            // its aside name.
            old_folder.path.clear();
            return base::err::fail("move package folder into place: " + ec.message());
        }
        return {};
    }
    fs::rename(staging.path / top, final_path, ec);
    if (ec) {
        return base::err::fail("move package folder into place: " + ec.message());
    }
    return {};
}

}  // namespace vantle_publish_core::render::code_highlight::packages
