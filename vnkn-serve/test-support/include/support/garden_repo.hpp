#pragma once
// The sample workspace examples/garden copied into a temporary folder and made a git repository
// (branch main, one commit of every file, author "Garden Test"), beside an empty bare repository
// that is its remote "origin", the typesetting package of its formulas in its cache. Both go with
// the object.

#include <filesystem>
#include <string>
#include <vector>

#include "base/proc/proc.hpp"
#include "support/build_paths.hpp"
#include "support/mitex_package.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

inline std::filesystem::path examples_dir() { return source_dir() / "examples"; }

class GardenRepo {
public:
    GardenRepo() {
        namespace fs = std::filesystem;
        fs::copy(examples_dir() / "garden", root(), fs::copy_options::recursive);
        // Its formulas are typeset without the package registry (the cache folder is not tracked).
        write_mitex_package(dir_, "garden/__vantle/cache");
        fs::create_directory(remote());
        ok_ = git(remote(), {"init", "--bare", "--initial-branch=main"}) &&
              git(root(), {"init", "--initial-branch=main"}) && git(root(), {"add", "--all"}) &&
              git(root(), {"commit", "--message=The garden as it came"}) &&
              git(root(), {"remote", "add", "origin", remote().string()});
    }

    // False when git refused a step of the set-up.
    bool ready() const { return ok_; }
    std::filesystem::path root() const { return dir_ / "garden"; }
    std::filesystem::path remote() const { return dir_ / "remote.git"; }
    std::string read(const std::string& rel) const { return TempDir::slurp(root() / rel); }

    // Runs git in `where` with a fixed identity: true when it succeeded, its standard output in `out`.
    static bool git(const std::filesystem::path& where, std::vector<std::string> args, std::string* out = nullptr) {
        std::vector<std::string> argv{
            "git", "-c", "user.name=Garden Test", "-c", "user.email=garden@test.invalid", "-c", "commit.gpgsign=false"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = base::proc::run({.argv = std::move(argv), .cwd = where});
        if (out && r) *out = r->out;
        return r && r->success();
    }

private:
    TempDir dir_{"quillo-garden"};
    bool ok_ = false;
};

}  // namespace test_support
