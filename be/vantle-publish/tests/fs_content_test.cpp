/*
 * Exercises the reader that turns logical paths into files below a content root and must not let a
 * path or symbolic link lead out of it. A fixture lays out a small site, a file outside it and
 * links to both sides; the tests read through plain paths, linked folders and a linked root,
 * compare exact error messages, and finally race reads against a file that is being swapped.
 * Escapes and failed reads carry different messages, so a case also shows which check refused it.
 */
#include "storage/fs_content.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "vantle_publish/testing/link_swapper.hpp"

namespace {

using vantle_publish::storage::fs_content::FsContentReader;
namespace fs = std::filesystem;

struct ContentSite {
    test_support::TempDir dir;
    // Members are built in this order: the root folder exists before the reader gets its path,
    // while the files are written only afterwards, in the constructor body.
    fs::path root = dir.mkdir("site");
    FsContentReader reader{root};
    ContentSite() {
        dir.write("site/a.md", "# A\n");
        dir.write("site/notes/b.md", "# B\n");
        dir.write("outside.md", "secret");
        fs::create_symlink(dir.path() / "outside.md", root / "out.md");
        fs::create_symlink(root / "notes/b.md", root / "in.md");
    }
};

TEST(FsContentReader, LogicalPathsUnderTheRoot) {
    ContentSite site;
    // A leading slash may be absent or doubled, and ".." is accepted while the result stays
    // inside.
    for (const char* path : {"/a.md", "a.md", "//a.md", "/notes/../a.md"}) {
        const auto text = site.reader.read_markdown(path);
        ASSERT_TRUE(text) << path << ": " << text.error().display_chain();
        EXPECT_EQ(*text, "# A\n") << path;
    }
    EXPECT_EQ(site.reader.read_markdown("/in.md"), "# B\n");
    EXPECT_EQ(site.reader.resolve_path("/notes/b.md"), site.root / "notes/b.md");
    // An existing file is named with every link resolved, a missing one as joined.
    EXPECT_EQ(site.reader.resolve_path("/in.md"), fs::canonical(site.root / "notes/b.md"));
    EXPECT_EQ(site.reader.resolve_path("/notes/../in.md"), fs::canonical(site.root / "notes/b.md"));
    EXPECT_EQ(site.reader.resolve_path("/notes/missing.md"), site.root / "notes/missing.md");
}

TEST(FsContentReader, Confinement) {
    ContentSite site;
    // site-missing.md starts with the root's own folder name, so comparing paths as plain text
    // would take it for inside; it does not exist either, which shows that an escape is reported
    // ahead of a missing file. /notes exists but is a folder, so it fails as a read.
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"/../outside.md", "path traversal detected: /../outside.md"},
        {"a/../../outside.md", "path traversal detected: a/../../outside.md"},
        {"/out.md", "path traversal detected: /out.md"},
        {"/../site-missing.md", "path traversal detected: /../site-missing.md"},
        {"/missing.md", "read markdown failed: /missing.md"},
        {"/notes", "read markdown failed: /notes"},
    };
    for (const auto& c : cases) {
        const auto text = site.reader.read_markdown(c.path);
        ASSERT_FALSE(text) << c.path;
        EXPECT_EQ(text.error().message(), c.message);
        const auto asset = site.reader.read_asset(c.path);
        ASSERT_FALSE(asset) << c.path;
        // Both calls share the escape message; only the prefix of a failed read differs.
        const std::string want = std::string(c.message).starts_with("read markdown")
                                     ? "read asset failed: " + std::string(c.path)
                                     : std::string(c.message);
        EXPECT_EQ(asset.error().message(), want);
    }
}

// Folders on the way that are links: read through when they stay inside the root, refused when
// they lead out, and a "." or ".." after one taken as the file system takes it.
TEST(FsContentReader, FolderLinksOnTheWay) {
    ContentSite site;
    site.dir.write("elsewhere/c.md", "# C\n");
    fs::create_directory_symlink(site.root / "notes", site.root / "via");
    fs::create_directory_symlink(site.dir.path() / "elsewhere", site.root / "away");
    // via leads to site/notes, so /via/.. is site and /via/../a.md reads site/a.md. A missing file
    // behind the inner link counts as a failed read, not as an escape.
    struct Case {
        const char* path;
        const char* outcome;  // the text, or the error's message
    } cases[] = {
        {"/via/b.md", "# B\n"},
        {"via/./b.md", "# B\n"},
        {"/via/../a.md", "# A\n"},
        {"/away/c.md", "path traversal detected: /away/c.md"},
        {"/via/missing.md", "read markdown failed: /via/missing.md"},
    };
    for (const auto& c : cases) {
        const auto text = site.reader.read_markdown(c.path);
        EXPECT_EQ(text ? *text : text.error().message(), c.outcome) << c.path;
    }
}

TEST(FsContentReader, RootStoredThroughALink) {
    ContentSite site;
    fs::create_directory_symlink(site.root, site.dir.path() / "linked");
    const FsContentReader linked(site.dir.path() / "linked");
    EXPECT_EQ(linked.read_markdown("/a.md"), "# A\n");
    // A missing file is taken lexically from the root as stored, which is not canonical.
    const auto missing = linked.read_markdown("/missing.md");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "path traversal detected: /missing.md");

    // An absent root is no error when the reader is made; the read reports it.
    const FsContentReader absent(site.dir.path() / "absent");
    const auto none = absent.read_markdown("/a.md");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "canonicalize content_root failed: " + (site.dir.path() / "absent").string());
}

TEST(FsContentReader, AssetsAndTheirTypes) {
    ContentSite site;
    site.dir.write("site/img/a.png", std::string("\x89PNG\r\n\x1a\n", 8));
    site.dir.write("site/a.svg", "<svg/>");
    site.dir.write("site/LICENSE", "text");
    site.dir.write("site/data.unknownext", "x");
    // The byte e9 followed by a newline is not valid UTF-8: the asset read returns it unchanged,
    // while the Markdown read refuses the file.
    site.dir.write("site/latin1.md", "caf\xe9\n");
    // The type follows the file's ending; none or an unknown one gives the generic byte type.
    const std::pair<const char*, const char*> cases[] = {
        {"/img/a.png", "image/png"},
        {"/a.svg", "image/svg+xml"},
        {"/a.md", "text/markdown"},
        {"/LICENSE", "application/octet-stream"},
        {"/data.unknownext", "application/octet-stream"},
        {"/latin1.md", "text/markdown"},
    };
    for (const auto& [path, type] : cases) {
        const auto asset = site.reader.read_asset(path);
        ASSERT_TRUE(asset) << path << ": " << asset.error().display_chain();
        EXPECT_EQ(asset->mime_type, type) << path;
    }
    EXPECT_EQ(site.reader.read_asset("/img/a.png")->bytes, std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(site.reader.read_asset("/latin1.md")->bytes, "caf\xe9\n");
    const auto text = site.reader.read_markdown("/latin1.md");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), "read markdown failed: /latin1.md");
}

// A note replaced over and over by a link to a file outside the root: a read either gets the
// note or fails, never the outside file, also when the link arrives between check and open.
TEST(FsContentReader, LinkSwappedInAfterTheCheck) {
    ContentSite site;
    const fs::path note = site.dir.write("site/swap.md", "inside");
    const auto reads = swap_test::read_while_swapped(note, site.dir.path() / "outside.md", "inside", 4000,
                                                     [&]() -> std::optional<std::string> {
                                                         auto text = site.reader.read_markdown("/swap.md");
                                                         // Every error becomes nullopt, so text from outside
                                                         // the root would show up as a value other than
                                                         // "inside".
                                                         if (!text) return std::nullopt;
                                                         return std::move(*text);
                                                     });
    // other must stay 0, and the two counts above 0 show that reads met both the note and the
    // link; without them a run that hit just one state would pass.
    EXPECT_EQ(reads.other, 0);
    EXPECT_GT(reads.inside, 0);
    EXPECT_GT(reads.refused, 0);
}

}  // namespace
