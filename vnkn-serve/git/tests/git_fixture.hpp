#pragma once
// Test repositories in temporary folders, made with libgit2 and the git program, in an isolated
// environment (own HOME, no system or global git configuration).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"
#include "vnkn_serve/task_cancel.hpp"

namespace git_test {

using test_support::TempDir;

// Runs `git <args>` in `dir` (args as one shell-quoted text); returns the exit status.
int git(const std::filesystem::path& dir, std::string_view args);
// Runs `git <args>` and returns its standard output.
std::string git_out(const std::filesystem::path& dir, std::string_view args);

void write(const std::filesystem::path& file, std::string_view bytes);
std::string read(const std::filesystem::path& file);

// A cancel flag that nobody has raised.
vnkn_serve::task_cancel::CancelFlag fresh_flag();
// The lines of the git log channel so far.
std::vector<std::string> git_lines();

// A work dir with a repository made by the git program, optionally with a first commit.
class RepoTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Writes the file (creating folders) relative to the work dir.
    void put(std::string_view rel, std::string_view bytes) { write(dir() / rel, bytes); }
    std::string get(std::string_view rel) { return read(dir() / rel); }
    // Stages everything and commits with the git program; returns the new id.
    std::string commit_all(std::string_view message);
    const std::filesystem::path& dir() const { return tmp_.path(); }

    TempDir tmp_;
};

}  // namespace git_test
