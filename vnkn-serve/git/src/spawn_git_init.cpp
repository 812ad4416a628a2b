/*
 * Runs "git init" in a folder and sorts failures into two codes: "git_missing" when the command
 * could not be run, and "git_error" when it ran and reported failure.
 */
#include "spawn_git_init.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include "base/err/os_error.hpp"
#include "base/proc/proc.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"

namespace vnkn_serve::git::repo {

Status run_git_init(const std::filesystem::path& dir) {
    // A folder or a program that is not there reads the same: git cannot run.
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return fs::fs_fail("git_missing", "git not available: " + base::err::os_error_text(ENOENT));
    auto ran = base::proc::run({.argv = {"git", "init"}, .cwd = dir});
    if (!ran) {
        // The two causes are told apart only by how the message begins, so this depends on the
        // wording base::proc uses.
        const std::string& why = ran.error().message();
        const bool missing = why.starts_with("program not found") || why.starts_with("working directory not found");
        return fs::fs_fail("git_missing", "git not available: " + (missing ? base::err::os_error_text(ENOENT) : why));
    }
    // Git's own error output becomes the message, converted lossily because it need not be UTF-8.
    if (!ran->success())
        return fs::fs_fail("git_error", std::string(base::text::trim(base::text::from_utf8_lossy(ran->err))));
    return {};
}

}  // namespace vnkn_serve::git::repo
