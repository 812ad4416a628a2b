/*
 * Gives the git tests an isolated process environment and helpers that run git through the shell.
 * The environment object is registered before main and set up before the first test, so git and
 * libgit2 both look for user configuration in a throwaway home. RepoTest then creates a repository
 * on branch main for each test, and its members write files and commit through the same free
 * functions the tests call.
 */
#include "git_fixture.hpp"

#include <git2.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "vnkn_serve/log_channels.hpp"

namespace git_test {
namespace fsys = std::filesystem;

namespace {

// One isolated environment for the whole test process.
class IsolatedGit : public ::testing::Environment {
public:
    void SetUp() override {
        // The pid keeps test processes that run at the same time out of each other's home.
        home_ = fsys::temp_directory_path() / ("quillo-git-home-" + std::to_string(::getpid()));
        fsys::create_directories(home_ / ".config");
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("GIT_TERMINAL_PROMPT", "0", 1);
        ::setenv("GIT_AUTHOR_NAME", "Test Author", 1);
        ::setenv("GIT_AUTHOR_EMAIL", "author@example.invalid", 1);
        ::setenv("GIT_COMMITTER_NAME", "Test Author", 1);
        ::setenv("GIT_COMMITTER_EMAIL", "author@example.invalid", 1);
        ::unsetenv("QUILLO_CLOUD_GIT_ORIGIN");
        ::unsetenv("QULLO_SUPPORT_LOG");
        // The library must be initialised before its search paths are set; they are global, so the
        // loop covers repositories opened later.
        git_libgit2_init();
        for (int level :
             {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL, GIT_CONFIG_LEVEL_PROGRAMDATA})
            git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, home_.c_str());
    }
    void TearDown() override {
        std::error_code ec;
        fsys::remove_all(home_, ec);
        git_libgit2_shutdown();
    }

private:
    fsys::path home_;
};

// Registration happens during static initialisation; googletest takes ownership of the object, so
// nothing here deletes it.
const auto* const isolated = ::testing::AddGlobalTestEnvironment(new IsolatedGit);

std::string quote(const fsys::path& p) {
    std::string out = "'";
    for (char c : p.string()) {
        // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
        // quote added and the text reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

int git(const fsys::path& dir, std::string_view args) {
    std::string cmd = "cd " + quote(dir) + " && git " + std::string(args) + " >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The exit status is dropped, so a failed command shows up as empty or short output. Newlines are
// kept for the caller to cut.
std::string git_out(const fsys::path& dir, std::string_view args) {
    std::string cmd = "cd " + quote(dir) + " && git " + std::string(args) + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        std::array<char, 4096> buf;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        ::pclose(p);
    }
    return out;
}

void write(const fsys::path& file, std::string_view bytes) {
    fsys::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void RepoTest::SetUp() { ASSERT_EQ(git(dir(), "init -q -b main"), 0); }

std::string RepoTest::commit_all(std::string_view message) {
    EXPECT_EQ(git(dir(), "add -A"), 0);
    // The message goes between single quotes as it is, so it must not contain one.
    EXPECT_EQ(git(dir(), "commit -q --allow-empty -m '" + std::string(message) + "'"), 0);
    std::string id = git_out(dir(), "rev-parse HEAD");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

vnkn_serve::task_cancel::CancelFlag fresh_flag() { return std::make_shared<std::atomic<bool>>(false); }

std::vector<std::string> git_lines() { return vnkn_serve::git_log::HUB().snapshot_lines(); }

}  // namespace git_test
