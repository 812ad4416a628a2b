/*
 * Serves the commit history of a work directory: pages of commits with their tags, the patch of
 * one commit, and the step from one commit to its neighbour. history opens the repository and
 * hands over to walk_page, which matches each commit against the tags gathered once by tag_list.
 * revision_diff and the backward half of revision_seek rely on rev_prev for the older commit,
 * while the forward half walks down from HEAD. Failures travel as std::expected, and no state is
 * kept between calls, so the caller passes the offset for each page.
 */
#include <fmt/format.h>

#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "patch_text.hpp"
#include "repo_internal.hpp"
#include "revision_common.hpp"
#include "service_paths.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/git/revision.hpp"
#include "vnkn_serve/support_log.hpp"

namespace vnkn_serve::git::revision {
namespace fsys = std::filesystem;

namespace {

// Upper bound of one page; a page with fewer items means that the walk has run out of commits.
constexpr size_t PAGE_SIZE = 12;
constexpr std::string_view LOG_TARGET = "vnkn_serve::git::revision";

// One tag with the id of the commit it peels to. message is set for annotated tags only, and is
// then an empty string if the tag object has none.
struct TagItem {
    std::string name;
    std::optional<std::string> message;
    git_oid commit;
};

using support_log::append_line;

// Collects the tags; a tag that does not peel to a commit fails the whole page.
std::expected<std::vector<TagItem>, GitError> tag_list(const Repository& repo) {
    OwnedStrArray names;
    if (int rc = git_tag_list(names.out(), repo.get()); rc < 0) return std::unexpected(take_git_error(rc));
    std::vector<TagItem> items;
    for (size_t i = 0; i < names.get().count; ++i) {
        const char* name = names.get().strings[i];
        // A name that is not valid UTF-8 is left out here, before it can reach the log or the
        // page.
        if (!base::text::is_valid_utf8(name)) continue;
        git_object* raw = nullptr;
        // A name that cannot be resolved costs only this tag: it is logged and the loop goes on,
        // unlike the failed peel below.
        if (int rc = git_revparse_single(&raw, repo.get(), name); rc < 0) {
            std::string err = take_git_error(rc).display();
            base::log::warn(LOG_TARGET, "revparse tag failed: {} err={}", name, err);
            append_line("git", "tag revparse fail", fmt::format("tag={} err={}", name, err));
            continue;
        }
        // The owner takes the object at once, so that the early return on a failed peel frees it
        // too.
        ObjectPtr obj(raw);
        git_object* peeled = nullptr;
        if (int rc = git_object_peel(&peeled, raw, GIT_OBJECT_COMMIT); rc < 0) {
            GitError e = take_git_error(rc);
            std::string target = repo::oid_text(git_object_id(raw));
            std::string detail = fmt::format("tag={} target={} err={}", name, target, e.display());
            base::log::warn(LOG_TARGET, "peel tag failed: {} target={} err={}", name, target, e.display());
            append_line("git", "tag peel fail", detail);
            support_log::runtime_log("warn", "git tag peel fail", detail);
            return std::unexpected(e);
        }
        ObjectPtr commit(peeled);
        // The id is copied by value because the peeled object is freed at the end of this round.
        TagItem item{name, std::nullopt, *git_object_id(peeled)};
        // The type is asked of the unpeeled object: a lightweight tag resolves straight to the
        // commit and so carries no message of its own.
        if (git_object_type(raw) == GIT_OBJECT_TAG) {
            const char* msg = git_tag_message(reinterpret_cast<git_tag*>(raw));
            item.message = msg ? std::string(msg) : std::string();
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Reads one page, starting at HEAD or just after the offset, which is the id of the last commit
// already shown. In a straight history of 30 commits the first call gives commits 1 to 12, the id
// of the 12th as offset gives 13 to 24, and the id of the 24th gives the last 6.
std::expected<std::vector<RevItem>, GitError> walk_page(const Repository& repo,
                                                        const std::optional<std::string>& offset) {
    git_revwalk* raw = nullptr;
    if (int rc = git_revwalk_new(&raw, repo.get()); rc < 0) return std::unexpected(take_git_error(rc));
    RevwalkPtr walk(raw);
    if (offset) {
        auto id = parse_oid(*offset);
        if (!id) return std::unexpected(id.error());
        if (int rc = git_revwalk_push(raw, &*id); rc < 0) return std::unexpected(take_git_error(rc));
    } else if (int rc = git_revwalk_push_head(raw); rc < 0) {
        return std::unexpected(take_git_error(rc));
    }
    // Tags are read once per page, before the loop, so each commit needs only id comparisons.
    auto tags = tag_list(repo);
    if (!tags) return std::unexpected(tags.error());

    std::vector<RevItem> items;
    // The walk yields the pushed offset commit first; it was on the page before and must not
    // appear twice.
    bool skip_first = offset.has_value();
    git_oid id;
    while (items.size() < PAGE_SIZE) {
        int rc = git_revwalk_next(&id, raw);
        // Running out of commits is the normal end, so the error state is cleared and the items
        // found so far are returned.
        if (rc == GIT_ITEROVER) {
            git_error_clear();
            break;
        }
        if (rc < 0) return std::unexpected(take_git_error(rc));
        if (skip_first) {
            skip_first = false;
            continue;
        }
        git_commit* raw_commit = nullptr;
        if (int lrc = git_commit_lookup(&raw_commit, repo.get(), &id); lrc < 0)
            return std::unexpected(take_git_error(lrc));
        CommitPtr commit(raw_commit);
        RevItem item;
        item.oid = repo::oid_text(&id);
        item.time = static_cast<std::int64_t>(git_commit_time(raw_commit));
        std::vector<std::string> names;
        std::vector<std::string> messages;
        // Several tags may point to one commit: all names are kept, and the messages of the
        // annotated ones are joined.
        for (const auto& t : *tags) {
            if (!git_oid_equal(&t.commit, &id)) continue;
            names.push_back(t.name);
            if (t.message) messages.push_back(*t.message);
        }
        // Tag messages win over the commit's own message, even when the tag's text is empty.
        // Messages "a" and "b" become "a", a line with "---", and "b". A commit message that is
        // not valid UTF-8 leaves the field unset.
        if (!messages.empty()) {
            item.message = fmt::format("{}", fmt::join(messages, "\n---\n"));
        } else if (const char* msg = git_commit_message(raw_commit); msg && base::text::is_valid_utf8(msg)) {
            item.message = std::string(msg);
        }
        // Runs after the choice above, so it also drops a joined tag text that begins this way;
        // the commit itself stays on the page.
        if (item.message && item.message->starts_with("Auto commit")) item.message.reset();
        if (!names.empty()) item.tags = std::move(names);
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

// A directory that is no repository and a repository without commits both give an empty page, not
// an error.
Result<GitHistoryOut> history(const fsys::path& work_dir, const std::optional<std::string>& offset) {
    GitHistoryOut out;
    if (!repo::is_repo(work_dir)) return out;
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    int empty = git_repository_is_empty(repo->get());
    if (empty < 0) return std::unexpected(git_err(empty));
    // Must come before the walk, as pushing HEAD fails while it points to no commit.
    if (empty == 1) return out;

    std::string api_dir = paths::path_to_api_string(work_dir);
    std::string offset_text = offset ? *offset : std::string("-");
    auto items = walk_page(*repo, offset);
    if (!items) {
        repo::log_repo_probe(*repo, "history_fail", items.error().message);
        append_line("git", "history fail",
                    fmt::format("workDir={} offset={} err={}", api_dir, offset_text, items.error().message));
        return std::unexpected(git_err(items.error()));
    }
    out.items = std::move(*items);
    append_line("git", "history ok", fmt::format("workDir={} offset={} n={}", api_dir, offset_text, out.items.size()));
    return out;
}

// Compares the commit's tree with the tree of the commit that rev_prev names and returns the patch
// text along with the commit time.
Result<GitRevisionDiffOut> revision_diff(const fsys::path& work_dir, const std::string& oid) {
    auto repo = require_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    auto id = parse_oid(oid);
    if (!id) return std::unexpected(git_err(id.error()));
    std::string api_dir = paths::path_to_api_string(work_dir);
    // Shared failure path: logs a probe of the repository, adds a support line and wraps the
    // error. It dereferences repo, so it is defined only after that has been checked.
    auto fail = [&](std::string_view reason, std::string_view message, const GitError& e) {
        repo::log_repo_probe(*repo, reason, e.message);
        append_line("git", message, fmt::format("workDir={} oid={} err={}", api_dir, oid, e.message));
        return std::unexpected(git_err(e));
    };

    git_commit* raw_commit = nullptr;
    if (int rc = git_commit_lookup(&raw_commit, repo->get(), &*id); rc < 0)
        return fail("revision_diff_find_commit", "revision_diff find_commit fail", take_git_error(rc));
    CommitPtr commit(raw_commit);
    std::int64_t time = static_cast<std::int64_t>(git_commit_time(raw_commit));

    // The libgit2 error is taken while the arguments are built, before fail does its logging.
    auto diff_fail = [&](int rc) { return fail("revision_diff_diff", "revision_diff diff fail", take_git_error(rc)); };
    auto prev = rev_prev(*repo, *id);
    if (!prev) return fail("revision_diff_diff", "revision_diff diff fail", prev.error());
    TreePtr old_tree;
    // Without an older commit old_tree stays null, which libgit2 reads as an empty tree, so every
    // file of the commit shows up as added.
    if (*prev) {
        git_commit* raw_old = nullptr;
        if (int rc = git_commit_lookup(&raw_old, repo->get(), &**prev); rc < 0) return diff_fail(rc);
        CommitPtr old_commit(raw_old);
        git_tree* raw_tree = nullptr;
        if (int rc = git_commit_tree(&raw_tree, raw_old); rc < 0) return diff_fail(rc);
        // The tree is an object of its own and outlives old_commit, which is freed at the end of
        // this block.
        old_tree.reset(raw_tree);
    }
    git_tree* raw_new = nullptr;
    if (int rc = git_commit_tree(&raw_new, raw_commit); rc < 0) return diff_fail(rc);
    TreePtr new_tree(raw_new);
    git_diff* raw_diff = nullptr;
    if (int rc = git_diff_tree_to_tree(&raw_diff, repo->get(), old_tree.get(), raw_new, nullptr); rc < 0)
        return diff_fail(rc);
    DiffPtr d(raw_diff);

    std::string patch;
    if (int rc = patch_text::print(raw_diff, patch); rc < 0)
        return fail("revision_diff_print", "revision_diff print fail", take_git_error(rc));
    append_line("git", "revision_diff ok", fmt::format("workDir={} oid={} bytes={}", api_dir, oid, patch.size()));
    return GitRevisionDiffOut{std::move(patch), time};
}

// Finds the neighbour of a commit: the older one through rev_prev, the newer one by walking from
// HEAD. An unset oid in the result means that there is no neighbour.
Result<GitRevisionSeekOut> revision_seek(const fsys::path& work_dir, const std::string& oid, bool prev) {
    auto repo = require_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    auto id = parse_oid(oid);
    if (!id) return std::unexpected(git_err(id.error()));
    GitRevisionSeekOut out;
    if (prev) {
        auto older = rev_prev(*repo, *id);
        if (!older) return std::unexpected(git_err(older.error()));
        if (*older) out.oid = repo::oid_text(&**older);
        return out;
    }
    git_revwalk* raw = nullptr;
    if (int rc = git_revwalk_new(&raw, repo->get()); rc < 0) return std::unexpected(git_err(rc));
    RevwalkPtr walk(raw);
    if (int rc = git_revwalk_push_head(raw); rc < 0) return std::unexpected(git_err(rc));
    // Holds the commit visited just before the current one. If the walk gives C, B, A and A is
    // asked for, it holds B, which is the answer; for C it is still unset.
    std::optional<git_oid> before;
    git_oid cur;
    while (true) {
        int rc = git_revwalk_next(&cur, raw);
        // The commit was not met on the way down from HEAD; this too is answered with an unset
        // oid, not an error.
        if (rc == GIT_ITEROVER) {
            git_error_clear();
            return out;
        }
        if (rc < 0) return std::unexpected(git_err(rc));
        if (git_oid_equal(&cur, &*id)) {
            if (before) out.oid = repo::oid_text(&*before);
            return out;
        }
        before = cur;
    }
}

}  // namespace vnkn_serve::git::revision
