/*
 * Gives a test its own uniquely named folder, in which helpers create files and subfolders,
 * parents included.
 */
#pragma once
// A temporary folder for one test, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qutils-XXXXXX").string();
        // mkdtemp replaces the X's inside tmpl itself, hence the mutable buffer; canonical then
        // resolves links in the temp path.
        path_ = std::filesystem::canonical(mkdtemp(tmpl.data()));
    }
    ~TempDir() {
        std::error_code ec;
        // Restores owner access in case a test took it from the top folder, which would block
        // removal; ec keeps both calls from throwing filesystem errors out of the destructor.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::filesystem::path write(const std::string& rel, const std::string& content = "") const {
        const auto p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::filesystem::path mkdir(const std::string& rel) const {
        const auto p = path_ / rel;
        std::filesystem::create_directories(p);
        return p;
    }

private:
    std::filesystem::path path_;
};
