/*
 * Turns a client's folder and commit id into the open repository, commit and tree that revision
 * operations work on, and lists a tree's file paths. The id text passes through parse_oid before
 * the commit lookup, and the tree is read from that commit. Raw libgit2 pointers go into owning
 * handles right after a successful call, so a later early return still frees them.
 */
#include "revision_common.hpp"

#include <cstring>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "vnkn_serve/git/repo.hpp"

namespace vnkn_serve::git::revision {

Result<Repository> require_repo(const std::filesystem::path& work_dir) {
    if (!repo::is_repo(work_dir)) return fs::fs_fail("not_repo", "not a git repository");
    return repo::open_repo(work_dir);
}

// git_oid_fromstrn fills a short text up with zeros: "abc" gives an id of abc followed by zeros.
// It does not search by prefix, so callers need the full id to find the object.
std::expected<git_oid, GitError> parse_oid(const std::string& text) {
    git_oid id;
    if (int rc = git_oid_fromstrn(&id, text.data(), text.size()); rc < 0) return std::unexpected(take_git_error(rc));
    return id;
}

std::expected<std::optional<git_oid>, GitError> rev_prev(const Repository& repo, const git_oid& id) {
    git_revwalk* raw = nullptr;
    if (int rc = git_revwalk_new(&raw, repo.get()); rc < 0) return std::unexpected(take_git_error(rc));
    RevwalkPtr walk(raw);
    if (int rc = git_revwalk_push(raw, &id); rc < 0) return std::unexpected(take_git_error(rc));
    git_oid next;
    // The first step yields `id` itself and the second overwrites it with the commit after it. A
    // walk that ends early, as from a root commit, gives an empty optional and not an error.
    for (int i = 0; i < 2; ++i) {
        int rc = git_revwalk_next(&next, raw);
        if (rc == GIT_ITEROVER) {
            git_error_clear();
            return std::optional<git_oid>();
        }
        if (rc < 0) return std::unexpected(take_git_error(rc));
    }
    return std::optional<git_oid>(next);
}

Result<CommitTree> commit_tree(const Repository& repo, const std::string& oid_text) {
    auto id = parse_oid(oid_text);
    if (!id) return std::unexpected(git_err(id.error()));
    git_commit* raw_commit = nullptr;
    if (int rc = git_commit_lookup(&raw_commit, repo.get(), &*id); rc < 0) return std::unexpected(git_err(rc));
    CommitTree out;
    out.commit.reset(raw_commit);
    git_tree* raw_tree = nullptr;
    if (int rc = git_commit_tree(&raw_tree, raw_commit); rc < 0) return std::unexpected(git_err(rc));
    out.tree.reset(raw_tree);
    return out;
}

bool usable_entry_name(const char* name) {
    if (!name || !*name) return false;
    std::string_view n(name);
    if (n == "." || n == ".." || !base::text::is_valid_utf8(n)) return false;
    return n.find('/') == std::string_view::npos && n.find('\\') == std::string_view::npos;
}

// Depth first, with `prefix` empty at the root: entry "a.c" inside "src" becomes "src/a.c".
// Folders add no path of their own, and submodule entries are neither tree nor blob, so they are
// left out. On an error `out` keeps what was gathered so far.
std::expected<void, GitError> collect_tree_paths(const Repository& repo, git_tree* tree, const std::string& prefix,
                                                 std::set<std::string>& out) {
    for (size_t i = 0, n = git_tree_entrycount(tree); i < n; ++i) {
        const git_tree_entry* e = git_tree_entry_byindex(tree, i);
        const char* name = git_tree_entry_name(e);
        if (!usable_entry_name(name)) continue;
        std::string path = prefix.empty() ? std::string(name) : prefix + "/" + name;
        switch (git_tree_entry_type(e)) {
            case GIT_OBJECT_TREE: {
                git_tree* raw = nullptr;
                if (int rc = git_tree_lookup(&raw, repo.get(), git_tree_entry_id(e)); rc < 0)
                    return std::unexpected(take_git_error(rc));
                TreePtr sub(raw);
                if (auto r = collect_tree_paths(repo, raw, path, out); !r) return r;
                break;
            }
            case GIT_OBJECT_BLOB: out.insert(path); break;
            default: break;
        }
    }
    return {};
}

}  // namespace vnkn_serve::git::revision
