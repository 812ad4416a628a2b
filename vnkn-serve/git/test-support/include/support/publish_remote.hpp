#pragma once
// Publish remotes for the push tests: bare repositories on disk driven by the `git` program with
// an environment of their own (no user or system configuration, no prompts), and readers of what
// a branch holds.

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/proc/proc.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

// The environment every git process of a push test runs with: HOME and XDG_CONFIG_HOME in `home`.
inline std::vector<std::pair<std::string, std::optional<std::string>>> git_env(const std::filesystem::path& home) {
    return {{"HOME", home.string()},           {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"GIT_CONFIG_NOSYSTEM", "1"},      {"GIT_TERMINAL_PROMPT", "0"},
            {"GIT_AUTHOR_NAME", "Fixture"},    {"GIT_AUTHOR_EMAIL", "fixture@example.invalid"},
            {"GIT_COMMITTER_NAME", "Fixture"}, {"GIT_COMMITTER_EMAIL", "fixture@example.invalid"}};
}

// Runs git in `cwd`; its standard output, or a thrown error with its standard error.
inline std::string run_git(const std::filesystem::path& home, const std::filesystem::path& cwd,
                           std::vector<std::string> args) {
    base::proc::Command cmd;
    cmd.argv = {"git"};
    cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
    cmd.env = git_env(home);
    cmd.cwd = cwd;
    auto ran = base::proc::run(cmd);
    if (!ran) throw std::runtime_error("git: " + ran.error().display_chain());
    if (!ran->success()) throw std::runtime_error("git " + args.front() + ": " + ran->err);
    return ran->out;
}

// A bare repository with a default branch "main" holding README.md, under a folder of its own.
class BareRemote {
public:
    explicit BareRemote(std::filesystem::path home) : home_(std::move(home)) {
        git({"init", "--bare", "--initial-branch=main", repo_.string()}, dir_.path());
        seed("main", {{"README.md", "remote\n"}});
    }

    const std::filesystem::path& path() const { return repo_; }
    std::string url() const { return repo_.string(); }
    // The folder holding the repository (the root a served remote serves it from), and the
    // repository's path below it.
    const std::filesystem::path& folder() const { return dir_.path(); }
    static constexpr std::string_view served_path = "/site.git";

    // Commits `files` (added or replaced) onto `branch`, made from nothing when missing.
    void seed(const std::string& branch, const std::map<std::string, std::string>& files) {
        TempDir work("quillo-seed");
        git({"init", "--initial-branch=" + branch}, work.path());
        git({"remote", "add", "origin", url()}, work.path());
        if (has_branch(branch)) {
            git({"fetch", "origin", branch}, work.path());
            git({"reset", "--hard", "FETCH_HEAD"}, work.path());
        }
        for (const auto& [rel, content] : files) work.write(rel, content);
        git({"add", "-A"}, work.path());
        git({"commit", "-m", "seed " + branch}, work.path());
        git({"push", "origin", "HEAD:refs/heads/" + branch}, work.path());
    }

    bool has_branch(const std::string& branch) const {
        return !git({"for-each-ref", "refs/heads/" + branch}, repo_).empty();
    }
    // The files of a revision, path to content.
    std::map<std::string, std::string> files(const std::string& rev) const {
        std::map<std::string, std::string> out;
        std::string names = git({"ls-tree", "-r", "--name-only", rev}, repo_);
        for (size_t pos = 0; pos < names.size();) {
            size_t nl = names.find('\n', pos);
            std::string name = names.substr(pos, nl - pos);
            pos = nl == std::string::npos ? names.size() : nl + 1;
            if (!name.empty()) out[name] = git({"show", rev + ":" + name}, repo_);
        }
        return out;
    }
    // Subjects of the branch's commits, newest first.
    std::vector<std::string> subjects(const std::string& branch) const {
        std::vector<std::string> out;
        std::string text = git({"log", "--format=%s", branch}, repo_);
        for (size_t pos = 0; pos < text.size();) {
            size_t nl = text.find('\n', pos);
            out.push_back(text.substr(pos, nl - pos));
            pos = nl == std::string::npos ? text.size() : nl + 1;
        }
        return out;
    }
    std::string rev(const std::string& name) const { return git({"rev-parse", name}, repo_).substr(0, 40); }

    // A hook of the remote (a shell script body after "#!/bin/sh").
    void hook(const std::string& name, const std::string& body) const {
        const auto file = repo_ / "hooks" / name;
        dir_.write((file.lexically_relative(dir_.path())).string(), "#!/bin/sh\n" + body);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    std::string git(std::vector<std::string> args, const std::filesystem::path& cwd) const {
        return run_git(home_, cwd, std::move(args));
    }

private:
    std::filesystem::path home_;
    TempDir dir_{"quillo-remote"};
    std::filesystem::path repo_ = dir_.path() / "site.git";
};

}  // namespace test_support
