/*
 * Checks how notes are loaded from disk into posts: which spellings of a path are accepted, which
 * times and sizes the post takes, and which files are refused. The load tests share a fixture that
 * makes a temporary content root and a runtime over it, write notes there, and compare the loaded
 * post with what the file system reports. The same refusals are run through both ways of loading,
 * by opening the root for each note and beneath a root already held open. The last tests cover the
 * path and stat helpers directly, and those on paths alone touch no disk.
 */
#include "vantle_publish/extend/fs_post.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "support/temp_dir.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/content_file.hpp"
#include "vantle_publish/testing/link_swapper.hpp"

namespace {

using vantle_publish::extend::fs_post::ContentRoot;
using vantle_publish::extend::fs_post::create_core_from_file;
using vantle_publish::extend::fs_post::load_core_beneath;
using vantle_publish::extend::fs_post::load_core_from_disk;
using vantle_publish::extend::fs_post::LoadedPost;
using vantle_publish::serve::file_mtime_size;
using vantle_publish::serve::logical_path_under_root;
using vantle_publish::serve::MtimeSize;
using vantle_publish::serve::resolve_content_file;
namespace fs = std::filesystem;

// UTIME_OMIT leaves the access time alone, so only the modification time changes. A failed ASSERT
// here ends this helper, not the test that called it.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanos) {
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The birth time is asked for but may not be supplied; callers must look at STATX_BTIME in
// stx_mask before using stx_btime.
struct statx stat_of(const fs::path& path) {
    struct statx st{};
    EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st), 0);
    return st;
}

// The member order matters: root is initialised from dir, and the runtime is made in the
// constructor body, once the folder exists.
struct NoteSite {
    test_support::TempDir dir;
    fs::path root = dir.mkdir("site");
    std::shared_ptr<vantle_publish::publish_runtime::PublishRuntime> runtime;
    NoteSite() {
        vantle_publish::serve::ServeArgs args;
        args.work_dir = root.string();
        runtime = *vantle_publish::publish_runtime::PublishRuntime::from_filesystem(args);
    }
    const auto& engine() const { return runtime->engine(); }
};

TEST(LoadCoreFromDisk, ReadsANoteUnderTheRoot) {
    NoteSite site;
    const fs::path note = site.dir.write("site/notes/My Note.md", "---\ntags: [a]\n---\nbody\n");
    set_mtime(note, 1700000000, 123456789);
    const auto st = stat_of(note);
    // The folder x is never created, so the third spelling loads only if "x/.." is folded away in
    // the path text before the file is opened.
    for (const fs::path& path : {fs::path("notes/My Note.md"), note, fs::path("notes/./x/../My Note.md")}) {
        const auto loaded = load_core_from_disk(site.engine(), path);
        ASSERT_TRUE(loaded) << path << ": " << loaded.error().display_chain();
        EXPECT_EQ(loaded->path, note);
        EXPECT_EQ(loaded->text, "---\ntags: [a]\n---\nbody\n");
        EXPECT_EQ(loaded->post.logical_path, "/notes/My Note.md");
        EXPECT_EQ(loaded->post.title, "My Note");
        // Seconds times 1,000,000,000 plus the nanoseconds: 1700000000 s and 123456789 ns.
        EXPECT_EQ(loaded->post.content_mtime_ns, 1700000000123456789);
        EXPECT_EQ(loaded->post.content_size, static_cast<std::int64_t>(st.stx_size));
        // No dates in the front matter: the file's own times, in whole seconds.
        EXPECT_EQ(loaded->post.updated_at, 1700000000);
        // Without a recorded birth time the modification time stands in for the creation time.
        const auto created = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec;
        EXPECT_EQ(loaded->post.created_at, created);
    }
}

TEST(LoadCoreFromDisk, CallerValuesWin) {
    NoteSite site;
    site.dir.write("site/a.md", "text\n");
    // The file itself has 5 bytes and a current modification time, so 42 and 7 can only come from
    // the arguments.
    const auto post = create_core_from_file(site.engine(), "a.md", "/elsewhere/b.md", 42, 7);
    ASSERT_TRUE(post) << post.error().display_chain();
    EXPECT_EQ(post->logical_path, "/elsewhere/b.md");
    EXPECT_EQ(post->content_mtime_ns, 42);
    EXPECT_EQ(post->content_size, 7);
}

TEST(LoadCoreFromDisk, TimeBefore1970) {
    NoteSite site;
    const fs::path note = site.dir.write("site/old.md", "text\n");
    // One day before 1970, plus half a second. The nanosecond stamp stops at 0 for such times,
    // while updated_at keeps the negative seconds.
    set_mtime(note, -86400, 500000000);
    const auto loaded = load_core_from_disk(site.engine(), note);
    ASSERT_TRUE(loaded) << loaded.error().display_chain();
    EXPECT_EQ(loaded->post.content_mtime_ns, 0);
    EXPECT_EQ(loaded->post.updated_at, -86400);
    EXPECT_EQ(file_mtime_size(note), (MtimeSize{0, 5}));
}

TEST(LoadCoreFromDisk, Refusals) {
    NoteSite site;
    site.dir.write("outside.md", "secret\n");
    // The byte e9 followed by a line feed is not valid UTF-8, so this file opens but cannot be
    // taken as text.
    site.dir.write("site/latin1.md", "caf\xe9\n");
    site.dir.write("site/notes/b.md", "b\n");
    fs::create_symlink(site.dir.path() / "outside.md", site.root / "out.md");
    fs::create_symlink("notes/b.md", site.root / "in.md");
    const std::string root = site.root.string();
    // The first three cases are refused with a message that names no file. The others lie under
    // the root by their path and fail later, at the open or the read; out.md, a link leading
    // outside, gets the same kind of message as a missing note.
    struct Case {
        fs::path path;
        std::string message;
    } cases[] = {
        {"../outside.md", "not support read post out of directory"},
        {site.dir.path() / "outside.md", "not support read post out of directory"},
        {"notes/../../outside.md", "not support read post out of directory"},
        {"missing.md", "detect file meta failed: " + root + "/missing.md"},
        {"out.md", "detect file meta failed: " + root + "/out.md"},
        {"latin1.md", "read file failed: " + root + "/latin1.md"},
        {"notes", "read file failed: " + root + "/notes"},
    };
    // Opening the root for each note, and beneath a root held open.
    const ContentRoot held(site.root);
    const std::function<base::Result<LoadedPost>(const fs::path&)> loads[] = {
        [&](const fs::path& path) { return load_core_from_disk(site.engine(), path); },
        [&](const fs::path& path) {
            return load_core_beneath(held, site.engine(), path, std::nullopt, std::nullopt, std::nullopt);
        },
    };
    for (const auto& load : loads) {
        for (const auto& c : cases) {
            const auto loaded = load(c.path);
            ASSERT_FALSE(loaded) << c.path;
            EXPECT_EQ(loaded.error().message(), c.message) << c.path;
        }
        // A link that stays inside the root is followed: the text is the target's, but the logical
        // path is the link's own name.
        const auto linked = load("in.md");
        ASSERT_TRUE(linked) << linked.error().display_chain();
        EXPECT_EQ(linked->text, "b\n");
        EXPECT_EQ(linked->post.logical_path, "/in.md");
    }
    // A root that did not open fails each note read beneath it.
    const ContentRoot gone(site.dir.path() / "gone");
    EXPECT_FALSE(gone.is_open());
    const auto missing = load_core_beneath(gone, site.engine(), "a.md", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "detect file meta failed: " + (site.dir.path() / "gone/a.md").string());
}

// A note replaced over and over by a link to a file outside the root: a load either reads the
// note or fails, never the outside file.
TEST(LoadCoreFromDisk, LinkSwappedInAfterTheCheck) {
    NoteSite site;
    site.dir.write("outside.md", "secret\n");
    const fs::path note = site.dir.write("site/swap.md", "inside\n");
    // An empty optional reports a failed load; any text is compared with the note's own.
    const auto reads = swap_test::read_while_swapped(note, site.dir.path() / "outside.md", "inside\n", 2000,
                                                     [&]() -> std::optional<std::string> {
                                                         auto loaded = load_core_from_disk(site.engine(), "swap.md");
                                                         if (!loaded) return std::nullopt;
                                                         return std::move(loaded->text);
                                                     });
    EXPECT_EQ(reads.other, 0);
    // Both counts must be above zero, or the test would also pass if the swap had never met a
    // load.
    EXPECT_GT(reads.inside, 0);
    EXPECT_GT(reads.refused, 0);
}

TEST(ContentFile, ResolveUnderTheRoot) {
    const fs::path root = "/w/site";
    // An empty optional marks a refusal. The empty path gives the root itself, and /w/site-b is
    // refused although its text begins with /w/site, because whole path components are compared.
    struct Case {
        fs::path path;
        std::optional<fs::path> resolved;
    } cases[] = {
        {"a/b.md", "/w/site/a/b.md"},     {"missing/./x.md", "/w/site/missing/x.md"},
        {"/w/site/a.md", "/w/site/a.md"}, {"", "/w/site"},
        {"a/../../x", std::nullopt},      {"/w/other/a.md", std::nullopt},
        {"/w/site-b/a.md", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_content_file(c.path, root);
        if (c.resolved) {
            EXPECT_EQ(resolved, *c.resolved) << c.path;
        } else {
            ASSERT_FALSE(resolved) << c.path;
            // The message goes on with the resolved path: "a/../../x" under /w/site becomes /w/x.
            EXPECT_TRUE(resolved.error().message().starts_with("file is outside content root /w/site: /w/"))
                << resolved.error().message();
        }
    }
}

TEST(ContentFile, LogicalPathUnderTheRoot) {
    const fs::path root = "/w/site";
    EXPECT_EQ(logical_path_under_root("/w/site", root), "/");
    EXPECT_EQ(logical_path_under_root("/w/site/a/b.md", root), "/a/b.md");
    // A backslash becomes a slash, and a byte that is not UTF-8 becomes U+FFFD, whose encoding is
    // ef bf bd.
    EXPECT_EQ(logical_path_under_root("/w/site/a\\b.md", root), "/a/b.md");
    EXPECT_EQ(logical_path_under_root("/w/site/caf\xe9.md", root), "/caf\xef\xbf\xbd.md");
    const auto elsewhere = logical_path_under_root("/w/other/a.md", root);
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().message(), "strip content root");
}

TEST(ContentFile, MtimeAndSize) {
    test_support::TempDir dir;
    const fs::path file = dir.write("a.md", "12345678");
    set_mtime(file, 1600000000, 5);
    EXPECT_EQ(file_mtime_size(file), (MtimeSize{1600000000000000005, 8}));
    const auto missing = file_mtime_size(dir.path() / "missing.md");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "stat failed: " + (dir.path() / "missing.md").string());
}

}  // namespace
