/*
 * Opens and creates repositories through libgit2 and wraps the common reads of HEAD, commits,
 * trees, configuration and signature in owning handles. open_repo accepts only a folder that is
 * itself the top of its work tree, and the Repository it returns is what the readers take. Where
 * absence is normal, as for HEAD or a configuration key, they return an empty value and clear
 * libgit2's error; other failures travel in the Result. init_repo creates a repository and seeds
 * its two default files. log_repo_probe writes the state of HEAD, tags and remote branches as one
 * support log line, with failures shown as text in it.
 */
#include "vnkn_serve/git/repo.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "repo_internal.hpp"
#include "service_paths.hpp"
#include "spawn_git_init.hpp"
#include "vnkn_serve/git/git_error.hpp"
#include "vnkn_serve/support_log.hpp"
#include "write_file.hpp"

namespace vnkn_serve::git::repo {
namespace fsys = std::filesystem;

const std::string_view DEFAULT_GITIGNORE =
    "node_modules/\n__vantle/cache/\n__vantle/dist/\n.target/\ndist/\nout/\n.DS_Store\n";
// text=auto lets git decide which files are text, and eol=lf gives those LF endings in the working
// tree on each platform.
const std::string_view DEFAULT_GITATTRIBUTES =
    "# Quillo: LF in the repo and working tree (Mac/Windows \xE4\xBA\xA4\xE5\x8F\x89\xE5\xB7\xA5\xE4\xBD\x9C"
    "\xE4\xB8\x8D\xE5\x9B\xA0\xE6\x8D\xA2\xE8\xA1\x8C\xE6\x95\xB4\xE6\x96\x87\xE4\xBB\xB6 diff).\n"
    "* text=auto eol=lf\n";

// Any entry named .git counts, a folder or a file, since linked worktrees and submodules use a
// file. A check that fails reads as no repository.
bool is_repo(const fsys::path& dir) {
    std::error_code ec;
    return fsys::exists(dir / ".git", ec);
}

// Resolves symbolic links and dot parts, which needs the path to exist; a missing folder is an
// error here.
Result<fsys::path> canonical_dir(const fsys::path& dir) {
    std::error_code ec;
    fsys::path canon = fsys::canonical(dir, ec);
    if (ec) return std::unexpected(io_err(ec));
    return canon;
}

namespace {

// Drops the empty part that a trailing slash leaves, so /a/b/ and /a/b compare equal. libgit2
// reports work trees with that slash.
std::vector<fsys::path> components(const fsys::path& p) {
    std::vector<fsys::path> out;
    for (const auto& c : p)
        if (!c.empty()) out.push_back(c);
    return out;
}

}  // namespace

// Checks for .git in dir itself first, because the discovery below also climbs to parent folders:
// for /a/b inside a repository at /a, it would find /a. The comparison at the end covers a dir
// that has a .git while libgit2 settles on another work tree, and refuses it.
Result<Repository> open_repo(const fsys::path& dir) {
    ensure_libgit2();
    if (!is_repo(dir)) return fs::fs_fail("not_a_repo", "not a git repository");
    auto canon = canonical_dir(dir);
    if (!canon) return std::unexpected(canon.error());
    OwnedBuf found;
    if (int rc = git_repository_discover(found.out(), canon->c_str(), 1, nullptr); rc < 0)
        return std::unexpected(git_err(rc));
    git_repository* raw = nullptr;
    if (int rc = git_repository_open(&raw, found.get().ptr); rc < 0) return std::unexpected(git_err(rc));
    Repository repo(raw);
    // Names that atomic writes use for a moment are never work-tree content.
    const std::string staging_rule = std::string(fs::kStagingPrefix) + "*\n";
    // The rule lives in memory with this handle and does not touch .gitignore, so it has to be
    // added on each open.
    if (int rc = git_ignore_add_rule(raw, staging_rule.c_str()); rc < 0) return std::unexpected(git_err(rc));
    // A bare repository has no work tree, so the comparison is skipped for it.
    if (const char* wd = git_repository_workdir(raw)) {
        std::error_code ec;
        fsys::path tree = fsys::canonical(wd, ec);
        // When the work tree cannot be resolved, the path as libgit2 gave it is compared instead.
        if (ec) tree = wd;
        if (components(tree) != components(*canon)) {
            return fs::fs_fail("git_error", fmt::format("subrepository not supported: {} (work-dir: {})", tree.string(),
                                                        canon->string()));
        }
    }
    return repo;
}

namespace {

Status write_default_file(const fsys::path& dir, const char* name, std::string_view bytes) {
    std::error_code ec;
    fsys::path target = dir / name;
    (void)fsys::status(target, ec);
    // A missing file comes back as an error code, so no error means the name is taken and the
    // existing file is kept as it is.
    if (!ec) return {};
    return write_file_replacing(target, bytes);
}

}  // namespace

Status write_default_gitignore(const fsys::path& dir) {
    return write_default_file(dir, ".gitignore", DEFAULT_GITIGNORE);
}

Status ensure_default_gitattributes(const fsys::path& dir) {
    return write_default_file(dir, ".gitattributes", DEFAULT_GITATTRIBUTES);
}

// An existing repository returns before anything is written, so the default files go only into new
// ones. The engine "shell" runs git init; any other value, or none, uses libgit2.
Status init_repo(const fsys::path& dir, const std::optional<std::string>& engine) {
    ensure_libgit2();
    if (is_repo(dir)) return {};
    if (engine && *engine == "shell") {
        if (auto st = run_git_init(dir); !st) return st;
    } else {
        git_repository_init_options opts = GIT_REPOSITORY_INIT_OPTIONS_INIT;
        // MKDIR and MKPATH create the folder and its missing parents; EXTERNAL_TEMPLATE lets a
        // configured git template apply.
        opts.flags = GIT_REPOSITORY_INIT_MKDIR | GIT_REPOSITORY_INIT_MKPATH | GIT_REPOSITORY_INIT_EXTERNAL_TEMPLATE;
        opts.mode = GIT_REPOSITORY_INIT_SHARED_UMASK;
        git_repository* raw = nullptr;
        if (int rc = git_repository_init_ext(&raw, dir.c_str(), &opts); rc < 0) return std::unexpected(git_err(rc));
        // Takes the handle only to free it at the end of this block; the files below are written
        // by path.
        Repository closed_at_once(raw);
    }
    if (auto st = write_default_gitignore(dir); !st) return st;
    return ensure_default_gitattributes(dir);
}

// Uses the user name and email from git's configuration, and the fallback pair when these cannot
// be read, so commits also work on a machine where git was not set up.
Result<SignaturePtr> signature(const Repository& repo) {
    git_signature* sig = nullptr;
    if (git_signature_default(&sig, repo.get()) == 0) return SignaturePtr(sig);
    git_error_clear();
    std::string name(FALLBACK_SIGNATURE_NAME), email(FALLBACK_SIGNATURE_EMAIL);
    if (int rc = git_signature_now(&sig, name.c_str(), email.c_str()); rc < 0) return std::unexpected(git_err(rc));
    return SignaturePtr(sig);
}

namespace {

// HEAD peeled to an object of `type`; null (and no pending library error) when there is none.
git_object* peel_head(const Repository& repo, git_object_t type) {
    git_reference* head = nullptr;
    // A branch without commits, as in a new repository, fails here too and so reads as no HEAD.
    if (git_repository_head(&head, repo.get()) < 0) {
        git_error_clear();
        return nullptr;
    }
    ReferencePtr head_ref(head);
    git_object* obj = nullptr;
    if (git_reference_peel(&obj, head, type) < 0) {
        git_error_clear();
        return nullptr;
    }
    // The caller owns the object and must free it; head_commit and head_tree wrap it at once.
    return obj;
}

}  // namespace

// The cast relies on peel_head returning an object of the type asked for; null becomes an empty
// pointer, which callers must test.
CommitPtr head_commit(const Repository& repo) {
    return CommitPtr(reinterpret_cast<git_commit*>(peel_head(repo, GIT_OBJECT_COMMIT)));
}

TreePtr head_tree(const Repository& repo) {
    return TreePtr(reinterpret_cast<git_tree*>(peel_head(repo, GIT_OBJECT_TREE)));
}

// Empty for a bare repository, so test it before joining: an empty path joined with a name is
// relative to the current folder.
fsys::path work_tree(const Repository& repo) {
    const char* wd = git_repository_workdir(repo.get());
    return wd ? fsys::path(wd) : fsys::path();
}

std::string oid_text(const git_oid* oid) {
    // The extra byte is for the terminator that git_oid_tostr writes; a shorter buffer would cut
    // the id.
    char buf[GIT_OID_HEXSZ + 1];
    git_oid_tostr(buf, sizeof buf, oid);
    return std::string(buf);
}

Result<CommitPtr> lookup_commit(const Repository& repo, const git_oid* id) {
    git_commit* raw = nullptr;
    if (int rc = git_commit_lookup(&raw, repo.get(), id); rc < 0) return std::unexpected(git_err(rc));
    return CommitPtr(raw);
}

Result<TreePtr> tree_of(const git_commit* commit) {
    git_tree* raw = nullptr;
    if (int rc = git_commit_tree(&raw, commit); rc < 0) return std::unexpected(git_err(rc));
    return TreePtr(raw);
}

std::optional<std::string> config_text(const Repository& repo, const char* key) {
    git_config* raw = nullptr;
    // A plain string can only be read from a snapshot, and its pointer is valid only while the
    // snapshot lives. The text is therefore copied before ConfigPtr frees it.
    if (git_repository_config_snapshot(&raw, repo.get()) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    ConfigPtr config(raw);
    const char* text = nullptr;
    if (git_config_get_string(&text, raw, key) < 0 || !text) {
        git_error_clear();
        return std::nullopt;
    }
    return std::string(text);
}

// A detached HEAD gives the text "HEAD", not an empty result. Empty means that HEAD has no commit
// yet, could not be read, or has a name that is not UTF-8.
std::optional<std::string> current_branch(const Repository& repo) {
    git_reference* head = nullptr;
    if (git_repository_head(&head, repo.get()) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    ReferencePtr head_ref(head);
    const char* shorthand = git_reference_shorthand(head);
    if (!shorthand || !base::text::is_valid_utf8(shorthand)) return std::nullopt;
    return std::string(shorthand);
}

namespace {

// Gives name@id, or "?" without a readable HEAD. commit_ok is set only when the commit itself can
// be loaded, so an id next to false points to a missing object.
std::string probe_head(git_repository* repo, bool& commit_ok) {
    commit_ok = false;
    git_reference* head = nullptr;
    if (git_repository_head(&head, repo) < 0) {
        git_error_clear();
        return "?";
    }
    ReferencePtr head_ref(head);
    const char* sh = git_reference_shorthand(head);
    std::string name = sh && base::text::is_valid_utf8(sh) ? std::string(sh) : std::string("(detached)");
    const git_oid* target = git_reference_target(head);
    if (target) {
        git_commit* c = nullptr;
        if (git_commit_lookup(&c, repo, target) == 0) {
            commit_ok = true;
            git_commit_free(c);
        } else {
            git_error_clear();
        }
    }
    return fmt::format("{}@{}", name, target ? oid_text(target) : std::string("-"));
}

// Shows for each tag whether it resolves and peels to a commit; a tag on a tree appears as
// peel_fail. Names beyond the twelfth are counted but not resolved, so 15 valid names give 12
// entries and a closing +3.
std::string probe_tags(git_repository* repo) {
    OwnedStrArray names;
    if (int rc = git_tag_list(names.out(), repo); rc < 0) {
        git_error_clear();
        return "tag_names_fail";
    }
    std::vector<std::string> entries;
    size_t valid = 0;
    for (size_t i = 0; i < names.get().count; ++i) {
        std::string_view name = names.get().strings[i];
        if (!base::text::is_valid_utf8(name)) continue;
        ++valid;
        if (valid > 12) continue;
        git_object* obj = nullptr;
        if (int rc = git_revparse_single(&obj, repo, names.get().strings[i]); rc < 0) {
            entries.push_back(fmt::format("{}->revparse_fail:{}", name, take_git_error(rc).message));
            continue;
        }
        ObjectPtr owned(obj);
        git_object* peeled = nullptr;
        if (int rc = git_object_peel(&peeled, obj, GIT_OBJECT_COMMIT); rc < 0) {
            entries.push_back(fmt::format("{}->peel_fail:{}", name, take_git_error(rc).message));
            continue;
        }
        ObjectPtr peeled_owned(peeled);
        entries.push_back(fmt::format("{}->ok:{}", name, oid_text(git_object_id(peeled)).substr(0, 7)));
    }
    if (valid > 12) entries.push_back(fmt::format("\xE2\x80\xA6+{}", valid - 12));
    return fmt::format("{}", fmt::join(entries, "; "));
}

std::string probe_remotes(git_repository* repo) {
    git_branch_iterator* it = nullptr;
    if (git_branch_iterator_new(&it, repo, GIT_BRANCH_REMOTE) < 0) {
        git_error_clear();
        return {};
    }
    BranchIteratorPtr owned(it);
    std::vector<std::string> entries;
    size_t seen = 0;
    while (true) {
        git_reference* ref = nullptr;
        git_branch_t type;
        int rc = git_branch_next(&ref, &type, it);
        if (rc == GIT_ITEROVER) {
            git_error_clear();
            break;
        }
        // Checked after the iterator has moved, so the ellipsis appears only when something
        // follows the eighth entry; with exactly 8 the loop ends above. The reference just
        // received is not wrapped yet and must be freed by hand.
        if (seen == 8) {
            if (rc == 0) git_reference_free(ref);
            entries.push_back("\xE2\x80\xA6");
            break;
        }
        // Counting before the error check bounds the loop: an iterator that keeps failing stops
        // after eight rounds.
        ++seen;
        if (rc < 0) {
            git_error_clear();
            continue;
        }
        ReferencePtr r(ref);
        const char* name_raw = nullptr;
        std::string name = "?";
        if (git_branch_name(&name_raw, ref) == 0 && name_raw && base::text::is_valid_utf8(name_raw)) name = name_raw;
        git_error_clear();
        const git_oid* target = git_reference_target(ref);
        // A symbolic reference such as origin/HEAD names another reference and has no id of its
        // own.
        if (!target) {
            entries.push_back(name + "@none");
            continue;
        }
        git_commit* c = nullptr;
        bool exists = git_commit_lookup(&c, repo, target) == 0;
        if (exists) git_commit_free(c);
        git_error_clear();
        entries.push_back(fmt::format("{}@{}:{}", name, oid_text(target).substr(0, 7), exists ? "ok" : "MISSING"));
    }
    return fmt::format("{}", fmt::join(entries, "; "));
}

}  // namespace

// Writes the probe whether or not err is given. When the lowercased error speaks of a missing
// object, the same line is also written under "warn".
void log_repo_probe(const Repository& repo, std::string_view reason, const std::optional<std::string>& err) {
    git_repository* raw = repo.get();
    bool commit_ok = false;
    std::string head = probe_head(raw, commit_ok);
    std::string tags = probe_tags(raw);
    std::string remotes = probe_remotes(raw);
    const char* wd = git_repository_workdir(raw);
    std::string work_dir = wd ? paths::normalize_os_path(base::text::from_utf8_lossy(wd)) : std::string("(bare)");
    std::string line =
        fmt::format("reason={} workDir={} head={} head_commit_ok={} tags=[{}] remotes=[{}] err={}", reason, work_dir,
                    head, commit_ok ? "true" : "false", tags, remotes, err ? *err : std::string("-"));
    vnkn_serve::support_log::append_line("git", "repo probe", line);
    if (err) {
        std::string lower = base::text::ascii_lowercase(*err);
        if (lower.find("object not found") != std::string::npos || lower.find("no match for id") != std::string::npos)
            vnkn_serve::support_log::append_line("warn", "git object missing probe", line);
    }
}

}  // namespace vnkn_serve::git::repo
