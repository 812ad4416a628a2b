// The status that our work-tree scan narrows down must be the status that libgit2 finds by
// comparing the whole work tree.

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <functional>

#include "git_fixture.hpp"
#include "repo_internal.hpp"
#include "staged_paths.hpp"
#include "status_internal.hpp"
#include "vnkn_serve/git/handles.hpp"
#include "vnkn_serve/git/repo.hpp"
#include "vnkn_serve/git/status.hpp"
#include "worktree_scan.hpp"

namespace {
namespace fsys = std::filesystem;
using namespace git_test;
namespace status = vnkn_serve::git::status;
using Candidates = std::optional<std::vector<std::string>>;

// Sets the modification time of `file` (a link itself, not what it names) `back` before now.
void backdate(const fsys::path& file, std::chrono::seconds back) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Only whole seconds are subtracted, so the nanoseconds stay in their valid range.
    const timespec then{now.tv_sec - back.count(), now.tv_nsec};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// Commits the whole tree as if its files were written well before the index and the index well
// before the changes that follow, so that no entry is racily clean and every later write is newer
// than the index: the files are dated 10 s back before the commit, the index 5 s back after it.
void commit_settled(const fsys::path& dir) {
    // An explicit iterator is needed here, because the recursion into .git is switched off on the
    // iterator itself.
    for (auto it = fsys::recursive_directory_iterator(dir); it != fsys::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".git") {
            it.disable_recursion_pending();
            continue;
        }
        backdate(it->path(), std::chrono::seconds(10));
    }
    // Staging comes after the backdating, so the index records the old times as the files' own.
    ASSERT_EQ(git(dir, "add -A"), 0);
    ASSERT_EQ(git(dir, "commit -q -m base"), 0);
    // Adding and committing both write the index, so its time can be set only now. The files are
    // then 5 s older than the index.
    backdate(dir / ".git/index", std::chrono::seconds(5));
}

Candidates scan_candidates(const fsys::path& dir) {
    auto repo = vnkn_serve::git::repo::open_repo(dir);
    EXPECT_TRUE(repo);
    // EXPECT does not end the function, so a repository that failed to open is caught here. The
    // empty result also stands for a scan that gave up, but in this case the test has already
    // failed.
    if (!repo) return std::nullopt;
    status::WorktreeScan scan(*repo);
    git_index* raw = nullptr;
    EXPECT_EQ(git_repository_index(&raw, repo->get()), 0);
    // Takes over the reference from the call above and releases it on return; the scan only
    // borrows the raw pointer.
    vnkn_serve::git::IndexPtr index(raw);
    return scan.candidates(raw);
}

// Both ways give the same records and the same text.
void expect_same_status(const fsys::path& dir) {
    // The first call lets the scan narrow down the paths and the second has libgit2 compare the
    // whole tree, which makes it the reference.
    auto fast = status::status_detail(dir, status::Comparison::ScanFirst);
    auto plain = status::status_detail(dir, status::Comparison::LibraryOnly);
    ASSERT_TRUE(fast) << fast.error().message;
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(*fast, *plain);
    EXPECT_EQ(status::porcelain_status(*fast).porcelain, status::porcelain_status(*plain).porcelain);
}

void put(const fsys::path& dir, const std::string& rel, std::string_view bytes) { write(dir / rel, bytes); }

// Changes the mode but neither bytes nor size, so the mode has to be compared as well.
void add_exec(const fsys::path& file) { fsys::permissions(file, fsys::perms::owner_exec, fsys::perm_options::add); }

// A small tree with names that sort next to each other in every way a path list cares about.
void base_tree(const fsys::path& dir) {
    // In byte order the space, "-", "." and "/" follow one another closely: dir-x/q.md comes
    // before dir.md, and dir.md before dir/x.md. A walk that sorts plain folder names meets "dir"
    // before both, so merging it with the index goes wrong unless the slash is counted.
    for (const char* f : {"a.md", "b.md", "c.md", "a b.md", "a-b.md", "a.b", "dir/x.md", "dir/y.md", "dir/sub/z.md",
                          "dir-x/q.md", "dir.md", "gone/one.md", "gone/two.md", "keep/k.md", "run.sh"})
        put(dir, f, std::string("text of ") + f + "\n");
    // Long enough that the staged rename below can change "three" to "3" and still leave most of
    // the text alike.
    put(dir, "moved/long.md", "a longer text that a rename keeps the same\nline two\nline three\n");
    // outer has no tracked file of its own, only a folder that has one.
    put(dir, "outer/inner/f.md", "only a subfolder above\n");
    put(dir, "empty.md", "");
    put(dir, ".gitignore", "*.tmp\nbuild/\n");
    fsys::create_symlink("a.md", dir / "ln");
}

// One change to the settled base tree. Changes that are judged and leave the index alone also run
// in the large tree test, one after another in list order on a single tree, so each must still
// work after those before it.
struct Scenario {
    const char* name;
    std::function<void(const fsys::path&)> change;
    bool judged = true;       // the scan gives candidates (no fall-back to libgit2 alone)
    bool uses_index = false;  // changes the index too
};

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"nothing changed", [](const fsys::path&) {}},
        {"modified, same size", [](const fsys::path& d) { put(d, "a.md", "TEXT OF a.md\n"); }},
        {"modified, other size", [](const fsys::path& d) { put(d, "b.md", "much longer than it was\n"); }},
        {"rewritten unchanged", [](const fsys::path& d) { put(d, "a.md", "text of a.md\n"); }},
        {"made executable", [](const fsys::path& d) { add_exec(d / "run.sh"); }},
        {"file to symlink",
         [](const fsys::path& d) {
             fsys::remove(d / "c.md");
             fsys::create_symlink("a.md", d / "c.md");
         }},
        {"symlink retargeted",
         [](const fsys::path& d) {
             fsys::remove(d / "ln");
             // The new target is as long as the old one, and a link's size is the length of its
             // target, so the size does not give the change away.
             fsys::create_symlink("b.md", d / "ln");
         }},
        {"file to folder",
         [](const fsys::path& d) {
             // The tracked path is gone as a file, and an untracked file now lies below a folder
             // of the same name.
             fsys::remove(d / "a.b");
             put(d, "a.b/inner.md", "inner\n");
         }},
        {"folder to file",
         [](const fsys::path& d) {
             fsys::remove_all(d / "dir/sub");
             put(d, "dir/sub", "now a file\n");
         }},
        {"folder to symlink",
         [](const fsys::path& d) {
             fsys::remove_all(d / "keep");
             // The link names a folder, but git sees a single link and does not enter it. The
             // tracked keep/k.md is thereby gone.
             fsys::create_directory_symlink("dir", d / "keep");
         }},
        {"empty file filled", [](const fsys::path& d) { put(d, "empty.md", "no longer empty\n"); }},
        {"modified to the same size, its time put back",
         [](const fsys::path& d) {
             // Size and modification time both match the index entry again. The change time is
             // what still differs, since it cannot be set back this way.
             const auto time = fsys::last_write_time(d / "a.md");
             put(d, "a.md", "TEXT OF a.md\n");
             fsys::last_write_time(d / "a.md", time);
         }},
        {"modified to another size beside an untracked copy of its text",
         [](const fsys::path& d) {
             put(d, "b.md", "much longer than it was\n");
             // This is exactly the text b.md had, as a rename would leave it, but b.md still
             // exists.
             put(d, "copy.md", "text of b.md\n");
         }},
        {"modified to another size and deleted, nothing untracked",
         [](const fsys::path& d) {
             // A resized file and deleted ones with no untracked name about: the scan can settle
             // all of these itself, as a later test shows.
             put(d, "dir/x.md", "much longer than it was\n");
             fsys::remove(d / "dir-x/q.md");
             fsys::remove_all(d / "outer");
         }},
        {"untracked beside a file modified to another size in the folder below",
         [](const fsys::path& d) {
             put(d, "outer/inner/f.md", "much longer than it was\n");
             put(d, "outer/beside.md", "new\n");
         }},
        {"line ends changed under a text attribute",
         [](const fsys::path& d) {
             // Lies inside .git, so it adds no untracked file. With this attribute git turns CRLF
             // into LF before comparing.
             put(d, ".git/info/attributes", "*.md text\n");
             // One byte longer on disk than the committed text but equal to it after the
             // conversion, so another size alone does not prove a change.
             put(d, "c.md", "text of c.md\r\n");
         }},
        {"deleted", [](const fsys::path& d) { fsys::remove(d / "a b.md"); }},
        {"deleted folder", [](const fsys::path& d) { fsys::remove_all(d / "gone"); }},
        {"untracked file in tracked folder", [](const fsys::path& d) { put(d, "dir/new.md", "new\n"); }},
        {"untracked names deeper in tracked folders",
         [](const fsys::path& d) {
             // Untracked names at several depths: beside a tracked file, in a new folder below a
             // tracked one, and in a folder that has no tracked file of its own.
             put(d, "outer/inner/new.md", "n\n");
             put(d, "dir/newsub/f.md", "f\n");
             put(d, "outer/new.md", "o\n");
         }},
        {"untracked folder with files",
         [](const fsys::path& d) {
             put(d, "fresh/one.md", "1\n");
             put(d, "fresh/deeper/two.md", "2\n");
         }},
        {"untracked empty folder", [](const fsys::path& d) { fsys::create_directories(d / "empty/inner"); }},
        {"ignored file and folder",
         [](const fsys::path& d) {
             put(d, "dir/x.tmp", "t\n");
             put(d, "build/out.o", "o\n");
             // No rule names this folder, but all it holds is ignored.
             put(d, "only-ignored/cache.tmp", "c\n");
         }},
        {"nested untracked repository",
         [](const fsys::path& d) {
             fsys::create_directories(d / "nested");
             // The folder has a .git of its own, so it is a repository and not a plain untracked
             // folder.
             ASSERT_EQ(git(d / "nested", "init -q"), 0);
             put(d, "nested/f.md", "f\n");
         }},
        {"renamed in the work tree",
         [](const fsys::path& d) { fsys::rename(d / "moved/long.md", d / "moved/renamed.md"); }},
        {"renamed in the work tree beside files modified to another size",
         [](const fsys::path& d) {
             put(d, "a-b.md", "much longer than it was\n");
             // The rename has to be found by content while other files, resized at the same time,
             // may already be settled by the scan.
             fsys::rename(d / "dir/y.md", d / "dir/y-renamed.md");
             put(d, "outer/inner/f.md", "much longer than it was\n");
         }},
        {"neighbouring names",
         [](const fsys::path& d) {
             // "0" comes right after "/" in byte order, so dir0 sorts directly behind all that
             // lies below dir/, while dir-y sorts before it. The name "a" is a prefix of several
             // tracked names.
             put(d, "a", "a\n");
             put(d, "dir-y/n.md", "n\n");
             put(d, "dir0", "0\n");
             put(d, "dir-x/q.md", "changed\n");
             put(d, "dir.md", "changed too\n");
         }},
        {"tracked file replaced by a pipe",
         [](const fsys::path& d) {
             fsys::remove(d / "dir/x.md");
             // Opening a pipe for reading waits for a writer, so a comparison that tried to read
             // this path would hang.
             ASSERT_EQ(::mkfifo((d / "dir/x.md").c_str(), 0644), 0);
         }},
        {"staged and unstaged together",
         [](const fsys::path& d) {
             // The first half changes the index by edit, addition, deletion and rename, the rest
             // only the work tree, so records of both kinds have to be put together.
             put(d, "a.md", "staged change\n");
             put(d, "s.md", "staged new\n");
             ASSERT_EQ(git(d, "add a.md s.md"), 0);
             ASSERT_EQ(git(d, "rm -q b.md"), 0);
             ASSERT_EQ(git(d, "mv moved/long.md moved/staged.md"), 0);
             put(d, "dir/x.md", "unstaged\n");
             put(d, "u.md", "untracked\n");
             fsys::remove(d / "keep/k.md");
         },
         true, true},
        {"staged rename, then changed in the work tree",
         [](const fsys::path& d) {
             ASSERT_EQ(git(d, "mv moved/long.md moved/r2.md"), 0);
             // The renamed file differs from its staged version in turn, so one path has a change
             // on both sides.
             put(d, "moved/r2.md", "a longer text that a rename keeps the same\nline two\nline 3\n");
             fsys::rename(d / "dir/y.md", d / "dir/y2.md");
         },
         true, true},
        {"removed from the index only",
         [](const fsys::path& d) { ASSERT_EQ(git(d, "rm -q -r --cached gone dir/x.md"), 0); }, true, true},
        {"staged new folder with an untracked neighbour",
         [](const fsys::path& d) {
             put(d, "newdir/a.md", "a\n");
             ASSERT_EQ(git(d, "add newdir/a.md"), 0);
             // With one file staged, the folder is no longer untracked as a whole, and b.md has to
             // be reported by itself.
             put(d, "newdir/b.md", "b\n");
         },
         true, true},
        {"staged type change",
         [](const fsys::path& d) {
             fsys::remove(d / "c.md");
             fsys::create_symlink("a.md", d / "c.md");
             ASSERT_EQ(git(d, "add c.md"), 0);
             put(d, "dir/sub/z.md", "unstaged\n");
         },
         true, true},
        {"intent to add",
         [](const fsys::path& d) {
             put(d, "ita.md", "intent\n");
             // The index gets an entry for the path but not the file's content.
             ASSERT_EQ(git(d, "add -N ita.md"), 0);
         },
         true, true},
        {"assume unchanged and skip worktree",
         [](const fsys::path& d) {
             // Both flags tell git not to look at the work tree file, so the scan must respect
             // them although a.md is changed and b.md is gone.
             ASSERT_EQ(git(d, "update-index --assume-unchanged a.md"), 0);
             ASSERT_EQ(git(d, "update-index --skip-worktree b.md"), 0);
             put(d, "a.md", "changed behind its flag\n");
             fsys::remove(d / "b.md");
         },
         true, true},
        {"racily clean rewrite",
         [](const fsys::path& d) {
             // Written, staged and rewritten with the same size at once: often all in the same
             // clock tick as the index.
             put(d, "r.md", "one\n");
             ASSERT_EQ(git(d, "add r.md"), 0);
             ASSERT_EQ(git(d, "commit -q -m r"), 0);
             put(d, "r.md", "two\n");
         },
         true, true},
        {"submodule changed inside",
         [](const fsys::path& d) {
             // Made beside the tree under test, where it cannot show up as an untracked folder.
             const fsys::path inner = d.parent_path() / (d.filename().string() + "-inner");
             fsys::create_directories(inner);
             ASSERT_EQ(git(inner, "init -q -b main"), 0);
             put(inner, "s.md", "s\n");
             ASSERT_EQ(git(inner, "add s.md"), 0);
             ASSERT_EQ(git(inner, "commit -q -m s"), 0);
             // Newer git refuses to clone a submodule from a local path by default, so this one
             // command allows it.
             ASSERT_EQ(git(d, "-c protocol.file.allow=always submodule add -q '" + inner.string() + "' sub"), 0);
             ASSERT_EQ(git(d, "commit -q -m sub"), 0);
             // The submodule has its own clone by now and does not need the source any more.
             fsys::remove_all(inner);
             put(d, "sub/s.md", "changed in the submodule\n");
         },
         true, true},
        {"case-insensitive names",
         [](const fsys::path& d) {
             // Names that differ in case may mean the same file under this setting. The scan then
             // gives up and libgit2 compares alone.
             ASSERT_EQ(git(d, "config core.ignorecase true"), 0);
             put(d, "a.md", "TEXT OF a.md\n");
         },
         false, true},
        {"precomposed names",
         [](const fsys::path& d) {
             ASSERT_EQ(git(d, "config core.precomposeunicode true"), 0);
             put(d, "a.md", "TEXT OF a.md\n");
         },
         false, true},
        {"folder names a path list cannot match exactly",
         [](const fsys::path& d) {
             // In a path list a star matches other names too and a leading "!" excludes, so
             // neither name can be handed over as it stands.
             put(d, "star*dir/f.md", "f\n");
             put(d, "!bang.md", "b\n");
         },
         false},
    };
    return all;
}

TEST(StatusScan, SameStatusAsLibraryAloneForEveryKindOfChange) {
    for (const auto& s : scenarios()) {
        SCOPED_TRACE(s.name);
        // Each scenario gets a tree of its own, so no change can hide another.
        TempDir t;
        ASSERT_EQ(git(t.path(), "init -q -b main"), 0);
        base_tree(t.path());
        commit_settled(t.path());
        s.change(t.path());
        expect_same_status(t.path());
        // Without this check a scan that gave up every time would pass too, since both ways would
        // then be libgit2's.
        EXPECT_EQ(scan_candidates(t.path()).has_value(), s.judged);
    }
}

std::string many(int i) { return "many/n" + std::to_string(i); }

// Folder 2 and file 5 give "spread/2/n5".
std::string spread(int folder, int i) {
    std::string path = "spread/" + std::to_string(folder);
    path += "/n";
    path += std::to_string(i);
    return path;
}

// A name of 120 characters: a folder of a few hundred of them takes more than one read.
std::string long_name(int i) { return "long/" + std::string(110, 'n') + std::to_string(1000000000 + i); }

// All changes at once over more files than one thread's share, with folders that are compared
// in several parts and a folder whose names do not fit one read of its entries.
TEST(StatusScan, SameStatusInALargeTreeWithManyChanges) {
    TempDir t;
    const auto& d = t.path();
    ASSERT_EQ(git(d, "init -q -b main"), 0);
    base_tree(d);
    // 700 files in one folder, 1,800 spread over 30 folders and 400 with long names make the 2,900
    // counted below.
    for (int i = 0; i < 700; ++i) put(d, many(i), "note " + std::to_string(i));
    for (int f = 0; f < 30; ++f)
        for (int i = 0; i < 60; ++i) put(d, spread(f, i), "spread note " + std::to_string(f * 100 + i));
    for (int i = 0; i < 400; ++i) put(d, long_name(i), "long note " + std::to_string(i));
    commit_settled(d);
    // The changes that leave the index alone, one after another.
    for (const auto& s : scenarios())
        if (s.judged && !s.uses_index) s.change(d);
    // Eight files, 97 apart. The new text has 8 bytes, as many as "note 194" but more than "note
    // 97", so files of the same size and resized ones both occur.
    for (int i = 0; i < 700; i += 97) put(d, many(i), "changed\n");
    for (int f = 0; f < 30; f += 7) fsys::remove(d / spread(f, 3));
    put(d, "many/zz-new.md", "new\n");
    // A whole folder of 60 files goes. With untracked names about, each deleted file is left to
    // libgit2, so these make up a good part of the candidates.
    fsys::remove_all(d / "spread/29");
    for (int i = 0; i < 400; i += 61) put(d, long_name(i), "changed\n");
    // The last of the long names, so the end of the folder's last read is covered too.
    fsys::remove(d / long_name(399));
    expect_same_status(d);
    auto candidates = scan_candidates(d);
    ASSERT_TRUE(candidates);
    // The scan settles almost all of the 2,900 files itself.
    EXPECT_LT(candidates->size(), 150u);
}

// Without a commit there is no HEAD tree to compare with: staged files are all additions, and the
// rest of the tree is untracked.
TEST(StatusScan, SameStatusBeforeTheFirstCommit) {
    TempDir t;
    const auto& d = t.path();
    ASSERT_EQ(git(d, "init -q -b main"), 0);
    base_tree(d);
    ASSERT_EQ(git(d, "add a.md dir"), 0);
    put(d, "dir/x.md", "changed after staging\n");
    expect_same_status(d);
}

TEST(StatusScan, StagedPathsNameBothSidesOfEveryIndexChange) {
    TempDir t;
    const auto& d = t.path();
    ASSERT_EQ(git(d, "init -q -b main"), 0);
    base_tree(d);
    commit_settled(d);
    // Opens the repository anew for each call, so it sees what the git commands have just written
    // to the index.
    auto staged = [&] {
        auto repo = vnkn_serve::git::repo::open_repo(d);
        EXPECT_TRUE(repo);
        git_index* raw = nullptr;
        EXPECT_EQ(git_repository_index(&raw, repo->get()), 0);
        vnkn_serve::git::IndexPtr index(raw);
        return status::staged_paths(*repo, raw);
    };
    // An empty list means that nothing is staged; a result without a list would mean that the
    // paths are not known.
    EXPECT_EQ(staged(), Candidates(std::vector<std::string>{}));
    // A rename gives two paths, the old a.md and the new renamed.md, since either side may be what
    // a later comparison needs.
    ASSERT_EQ(git(d, "mv a.md renamed.md"), 0);
    ASSERT_EQ(git(d, "rm -q --cached dir/x.md"), 0);
    put(d, "b.md", "staged\n");
    ASSERT_EQ(git(d, "add b.md"), 0);
    // The list is sorted by path, whatever the order of the commands above.
    EXPECT_EQ(staged(), Candidates(std::vector<std::string>{"a.md", "b.md", "dir/x.md", "renamed.md"}));
    expect_same_status(d);
}

TEST(StatusScan, CandidatesAreTheChangedPathsOnly) {
    TempDir t;
    const auto& d = t.path();
    ASSERT_EQ(git(d, "init -q -b main"), 0);
    base_tree(d);
    commit_settled(d);
    // Again a list with nothing in it: the scan did judge the tree and found no change.
    EXPECT_EQ(scan_candidates(d), Candidates(std::vector<std::string>{}));
    put(d, "a.md", "TEXT OF a.md\n");
    // Deleted files are named one by one because the index has an entry for each. The untracked
    // folder fresh is named once, at its top, however deep its files lie.
    fsys::remove_all(d / "gone");
    put(d, "fresh/deeper/one.md", "1\n");
    put(d, "dir/new.md", "n\n");
    // One tracked file of a folder with an untracked name comes along, so that libgit2 enters it.
    EXPECT_EQ(scan_candidates(d), Candidates(std::vector<std::string>{"a.md", "dir/new.md", "dir/sub/z.md", "fresh",
                                                                      "gone/one.md", "gone/two.md"}));
    expect_same_status(d);
}

// The scan settles a file whose size changed and, while no name is untracked, a deleted one; what
// libgit2 still compares is the rest.
TEST(StatusScan, SettlesResizedAndDeletedFilesItself) {
    TempDir t;
    const auto& d = t.path();
    ASSERT_EQ(git(d, "init -q -b main"), 0);
    base_tree(d);
    commit_settled(d);
    // Gives first the paths left for libgit2 to compare and then those the scan has already
    // settled, each with its verdict.
    auto narrowed = [&] {
        auto repo = vnkn_serve::git::repo::open_repo(d);
        EXPECT_TRUE(repo);
        status::WorktreeScan scan(*repo);
        auto out = scan.candidate_entries();
        EXPECT_TRUE(out);
        std::vector<std::string> known;
        for (const auto& k : out->known)
            known.push_back(k.path + (k.status == GIT_STATUS_WT_DELETED ? " deleted" : " modified"));
        return std::pair{out->paths, known};
    };
    using Paths = std::vector<std::string>;
    // The size alone shows the change, so the file need not be read.
    put(d, "b.md", "much longer than it was\n");
    put(d, "a.md", "TEXT OF a.md\n");  // the same size: libgit2 reads it
    fsys::remove(d / "a b.md");
    // "a b.md" is settled as deleted because no name is untracked yet that could be its new one.
    EXPECT_EQ(narrowed(), std::pair(Paths{"a.md"}, Paths{"a b.md deleted", "b.md modified"}));
    expect_same_status(d);

    // An untracked name might be a deleted file's rename: libgit2 judges both.
    put(d, "dir/new.md", "text of a b.md\n");
    EXPECT_EQ(narrowed(), std::pair(Paths{"a b.md", "a.md", "dir/new.md", "dir/sub/z.md"}, Paths{"b.md modified"}));
    expect_same_status(d);
}

// The index file's own tree cache tells the scan whether anything is staged; when nothing is,
// the status compares the candidates without loading the index, and gives the same answer.
TEST(StatusScan, TreeCacheShowsWhetherAnythingIsStaged) {
    TempDir t;
    const auto& d = t.path();
    ASSERT_EQ(git(d, "init -q -b main"), 0);
    base_tree(d);
    commit_settled(d);
    // Opens the repository and the index file afresh at each call and asks whether the index's
    // cached tree is HEAD's tree.
    auto holds_head = [&] {
        auto repo = vnkn_serve::git::repo::open_repo(d);
        EXPECT_TRUE(repo);
        if (!repo) return false;
        auto head = vnkn_serve::git::repo::head_tree(*repo);
        EXPECT_TRUE(head);
        if (!head) return false;
        status::WorktreeScan scan(*repo);
        return scan.holds_tree(*git_tree_id(head.get()));
    };
    // The steps build on one another: each starts from the tree and the index that the step before
    // left.
    struct Step {
        const char* name;
        std::function<void()> change;
        bool holds;
    };
    // Staging a.md makes the cached tree differ from HEAD or drops it, and the next commit brings
    // the two together again. An edit in the work tree does not touch the index and leaves the
    // answer at true.
    const std::vector<Step> steps = {
        {"committed", [] {}, true},
        {"changed in the work tree only", [&] { put(d, "a.md", "TEXT OF a.md\n"); }, true},
        {"staged", [&] { ASSERT_EQ(git(d, "add a.md"), 0); }, false},
        {"committed again", [&] { ASSERT_EQ(git(d, "commit -q -m again"), 0); }, true},
        {"intent to add",
         [&] {
             // The index now has a path that HEAD does not, although no content was staged.
             put(d, "ita.md", "intent\n");
             ASSERT_EQ(git(d, "add -N ita.md"), 0);
         },
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(holds_head(), step.holds);
        expect_same_status(d);
    }
}

// A file whose stat data still matches its entry although its bytes changed is found only
// because it is not older than the index file.
TEST(StatusScan, RacilyCleanEntryIsComparedByContent) {
    TempDir t;
    const auto& d = t.path();
    ASSERT_EQ(git(d, "init -q -b main"), 0);
    put(d, "r.md", "one\n");
    put(d, "other.md", "o\n");
    commit_settled(d);
    // Four bytes as before, so the size cannot show the change.
    put(d, "r.md", "two\n");
    struct stat st{};
    ASSERT_EQ(::lstat((d / "r.md").c_str(), &st), 0);
    const fsys::path index_file = d / ".git/index";
    // Moves only the index file's time, which decides whether an entry with matching stat data is
    // believed.
    auto set_index_mtime = [&](timespec mtime) {
        timespec times[2] = {mtime, mtime};
        ASSERT_EQ(::utimensat(AT_FDCWD, index_file.c_str(), times, 0), 0);
    };
    // Give the entry the new file's stat data but keep the old blob; an index file from the
    // future keeps libgit2 from marking the entry racy while it writes.
    {
        set_index_mtime(timespec{st.st_mtim.tv_sec + 100, 0});
        auto repo = vnkn_serve::git::repo::open_repo(d);
        ASSERT_TRUE(repo);
        git_index* raw = nullptr;
        ASSERT_EQ(git_repository_index(&raw, repo->get()), 0);
        vnkn_serve::git::IndexPtr index(raw);
        // The copy keeps the blob id of "one\n"; the fields set below make it look as if it had
        // been recorded from the file that now says "two\n".
        git_index_entry e = *git_index_get_bypath(raw, "r.md", 0);
        // The index keeps times, inode and size in 32 bits, so the values are cut in the same way
        // and still match.
        e.ctime = {static_cast<int32_t>(st.st_ctim.tv_sec), static_cast<uint32_t>(st.st_ctim.tv_nsec)};
        e.mtime = {static_cast<int32_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
        e.ino = static_cast<uint32_t>(st.st_ino);
        e.file_size = static_cast<uint32_t>(st.st_size);
        // Adding an entry from memory replaces the one at that path without reading the file,
        // which would have recorded the new blob.
        ASSERT_EQ(git_index_add(raw, &e), 0);
        // Its tree is HEAD's again, cached, so that the status sees nothing staged.
        git_oid tree;
        ASSERT_EQ(git_index_write_tree(&tree, raw), 0);
        ASSERT_EQ(git_index_write(raw), 0);
    }
    struct Case {
        const char* name;
        timespec index_mtime;
        const char* porcelain;
    };
    // The entry and the file are the same in all three cases. With an index newer than the file
    // the matching stat data is believed and the change goes unseen; with an equal or older one
    // the content is compared and r.md shows as modified.
    const std::vector<Case> cases = {
        {"index written after the file", {st.st_mtim.tv_sec + 1, 0}, ""},
        {"index written in the same instant", st.st_mtim, " M r.md"},
        {"index written before the file", {st.st_mtim.tv_sec - 1, 0}, " M r.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_index_mtime(c.index_mtime);
        auto s = status::status(d);
        ASSERT_TRUE(s) << s.error().message;
        EXPECT_EQ(s->porcelain, c.porcelain);
        // The library alone must come to the same answer, also in the first case, where neither
        // sees the change.
        expect_same_status(d);
    }
}

}  // namespace
