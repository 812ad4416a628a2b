/*
 * Creates a uniquely named folder in the system's temporary directory and offers helpers that read
 * and write files by paths relative to it. The object owns the folder, so returned paths are of
 * use only while it lives.
 */
#pragma once
// A temporary folder for one test, removed with everything in it (read-only parts included).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "quillo-test") {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        path_ = std::filesystem::canonical(::mkdtemp(tmpl.data()));
    }
    ~TempDir() {
        std::error_code ec;
        // Entries cannot be removed from a folder without write permission. The error_code
        // overloads keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

    // Writes `content` to `rel`, making its folders.
    std::filesystem::path write(const std::string& rel, const std::string& content = "") const {
        // `rel` has to be relative: joining an absolute path would drop path_.
        const auto p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::filesystem::path mkdir(const std::string& rel) const {
        const auto p = path_ / rel;
        std::filesystem::create_directories(p);
        return p;
    }
    std::string read(const std::string& rel) const { return slurp(path_ / rel); }

    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
