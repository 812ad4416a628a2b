/*
 * Creates tags on commits, either annotated or lightweight. `tag` is the entry for a work
 * directory: it opens the repository, refuses a name already in use and passes the rest to
 * create_tag, which checks the name, finds the commit and writes the tag. create_tag replaces an
 * existing tag of that name, so a caller that must not move tags has to look first, as `tag` does.
 */
#include <fmt/format.h>

#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "repo_internal.hpp"
#include "vnkn_serve/git/conflict.hpp"
#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/git/repo.hpp"

namespace vnkn_serve::git::conflict {

Result<GitTagOut> tag(const std::filesystem::path& work_dir, const std::string& oid, const std::string& tag_name,
                      const std::optional<std::string>& memo) {
    if (!repo::is_repo(work_dir)) return fs::fs_fail("not_repo", "not a git repository");
    auto repo = repo::open_repo(work_dir);
    if (!repo) return std::unexpected(repo.error());
    OwnedStrArray names;
    if (int rc = git_tag_list(names.out(), repo->get()); rc < 0) return std::unexpected(git_err(rc));
    // Tag names are listed without "refs/tags/", so they compare directly with the given name.
    for (size_t i = 0; i < names.get().count; ++i)
        if (tag_name == names.get().strings[i])
            return fs::fs_fail("tag_exists", fmt::format("tag already exists: {}", tag_name));
    auto id = create_tag(*repo, tag_name, memo, oid);
    if (!id) return std::unexpected(id.error());
    return GitTagOut{tag_name, *id};
}

Result<std::string> create_tag(const Repository& repo, const std::string& tag_name,
                               const std::optional<std::string>& memo, const std::optional<std::string>& oid) {
    std::string_view trimmed = base::text::trim(tag_name);
    // The length is counted in bytes after trimming: 64 ASCII letters pass, 65 don't.
    if (trimmed.empty() || trimmed.size() > 64) return fs::fs_fail("invalid_tag", "tag name must be 1-64 characters");
    // Git allows neither in a reference name. Other forbidden forms, such as "a~b", are left for
    // libgit2 to refuse when the tag is written.
    if (trimmed.find(' ') != std::string_view::npos || trimmed.find("..") != std::string_view::npos)
        return fs::fs_fail("invalid_tag", "invalid tag name");

    ObjectPtr target;
    std::string_view oid_trimmed = oid ? base::text::trim(*oid) : std::string_view();
    if (!oid_trimmed.empty()) {
        git_oid id;
        // The full id is needed. A shorter string is filled up with zeros and looked up as that
        // id, so an abbreviation ends in a lookup error.
        if (int rc = git_oid_fromstrn(&id, oid_trimmed.data(), oid_trimmed.size()); rc < 0)
            return fs::fs_fail("invalid_oid", take_git_error(rc).display());
        git_object* obj = nullptr;
        // Asking for a commit makes the id of a tree or blob fail here.
        if (int rc = git_object_lookup(&obj, repo.get(), &id, GIT_OBJECT_COMMIT); rc < 0)
            return std::unexpected(git_err(rc));
        target.reset(obj);
    } else {
        git_reference* head = nullptr;
        // Without an id the tag goes on HEAD's commit; a repository that has no commit yet fails
        // at this call.
        if (int rc = git_repository_head(&head, repo.get()); rc < 0) return std::unexpected(git_err(rc));
        ReferencePtr head_ref(head);
        git_object* obj = nullptr;
        if (int rc = git_reference_peel(&obj, head, GIT_OBJECT_COMMIT); rc < 0) return std::unexpected(git_err(rc));
        target.reset(obj);
    }
    // The commit's id is what gets returned. `created` would be the id of the tag object for an
    // annotated tag.
    std::string id_text = repo::oid_text(git_object_id(target.get()));
    auto sig = repo::signature(repo);
    if (!sig) return std::unexpected(sig.error());

    git_oid created;
    std::string_view memo_trimmed = memo ? base::text::trim(*memo) : std::string_view();
    // A memo with visible text makes an annotated tag; a missing or blank one, such as two spaces,
    // makes a lightweight tag. The final 1 lets libgit2 overwrite a tag of the same name.
    int rc = !memo_trimmed.empty()
                 ? git_tag_create(&created, repo.get(), tag_name.c_str(), target.get(), sig->get(), memo->c_str(), 1)
                 : git_tag_create_lightweight(&created, repo.get(), tag_name.c_str(), target.get(), 1);
    if (rc < 0) return std::unexpected(git_err(rc));
    return id_text;
}

}  // namespace vnkn_serve::git::conflict
