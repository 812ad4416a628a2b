// The file operations called directly, where a route would hide the detail.

#include <gtest/gtest.h>

#include "fs/content_type.hpp"
#include "fs/fs_forms.hpp"
#include "fs/note_hooks.hpp"
#include "vnkn_serve/fs/ops.hpp"
#include "workspace_fixture.hpp"

namespace {

using namespace vnkn_serve;
using test_support::TempWorkspace;

// The type comes from what follows the last dot of the last path component, compared without
// regard to case. A name whose sole dot is its first character has no extension, so `.png` falls
// back to the octet-stream type. In `..png` the last dot has a character before it, and the
// extension counts. Bytes that are not UTF-8 and extensions without an entry, such as `gz` and
// `md`, fall back too.
TEST(FsOps, ContentTypes) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/PHOTO.JPG", "image/jpeg"},
        {"x.jpeg", "image/jpeg"},
        {"s.Mjs", "text/javascript; charset=utf-8"},
        {"page.HTML", "text/html; charset=utf-8"},
        {"d.map", "application/json"},
        {"f.woff2", "font/woff2"},
        {"v.ogv", "video/ogg"},
        {"note.md", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
        {".png", "application/octet-stream"},
        {"noext", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"dir.png/file", "application/octet-stream"},
        {"bad.\xff", "application/octet-stream"},
        {"..png", "image/png"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(fs::content_type_for_path(path), type) << path;
}

// The extension must be exactly `md` in any case, with a name in front of it.
TEST(FsOps, MarkdownPaths) {
    EXPECT_TRUE(fs::note::is_markdown_path("Note.MD"));
    EXPECT_TRUE(fs::note::is_markdown_path("a/b.md"));
    EXPECT_FALSE(fs::note::is_markdown_path(".md"));
    EXPECT_FALSE(fs::note::is_markdown_path("a.mdx"));
    EXPECT_FALSE(fs::note::is_markdown_path("md"));
}

// Percent escapes are decoded and `+` becomes a blank, so a real plus must arrive as `%2B`.
// Unknown keys and the empty pairs left by `&&` are skipped. An empty value still counts as
// present, and a key given twice is refused.
TEST(FsOps, RawQueryReading) {
    auto q = base::json::form::read_query<httpd::RawFileQuery>("workDir=%2Fw&path=a+b.md&other=1&&");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->work_dir, "/w");
    EXPECT_EQ(q->path, "a b.md");
    auto plus = base::json::form::read_query<httpd::RawFileQuery>("path=a%2Bb&workDir=");
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->path, "a+b");
    EXPECT_EQ(plus->work_dir, "");
    EXPECT_EQ(base::json::form::read_query<httpd::RawFileQuery>("path").error().body,
              "Failed to deserialize query string: missing field `workDir`");
    EXPECT_EQ(base::json::form::read_query<httpd::RawFileQuery>("workDir=a").error().body,
              "Failed to deserialize query string: missing field `path`");
    EXPECT_EQ(base::json::form::read_query<httpd::RawFileQuery>("workDir=a&workDir=b").error().body,
              "Failed to deserialize query string: duplicate field `workDir`");
}

// `__vantle` comes from the workspace fixture and is a folder, so it leads. The accented names
// follow `zebra.md` because their first byte, 0xC3, is greater than the byte for `z`.
TEST(FsOps, ListingSortsByFullLowerCaseThenKeepsFolderOrder) {
    TempWorkspace ws;
    for (const char* f : {"Ölfarbe.md", "zebra.md", "Äpfel.md", "apfel.md", "ÉTÉ.md", "b.md"}) ws.write(f);
    auto listed = fs::list_dir(ws.root(), "");
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const auto& e : listed->entries) names.push_back(e.name);
    // Lower-cased keys compare by their UTF-8 bytes: ASCII first, then ä, é, ö.
    EXPECT_EQ(names, (std::vector<std::string>{"__vantle", "apfel.md", "b.md", "zebra.md", "Äpfel.md", "ÉTÉ.md",
                                               "Ölfarbe.md"}));
}

// A listing must be valid text, so the byte that cannot be decoded shows up as U+FFFD, three bytes
// in UTF-8. Index 1 is the first file, after the `__vantle` folder. The text read refuses such
// content, while the raw read returns the bytes untouched.
TEST(FsOps, InvalidUtf8NamesAndTexts) {
    TempWorkspace ws;
    ws.write("bad-\xff.txt", "x");
    ws.write("latin1.txt", "caf\xe9");
    auto listed = fs::list_dir(ws.root(), "");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->entries[1].name, "bad-\xef\xbf\xbd.txt");
    EXPECT_EQ(listed->entries[1].path, "bad-\xef\xbf\xbd.txt");
    auto read = fs::read_file(ws.root(), "latin1.txt");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), (fs::FsError{"io", "stream did not contain valid UTF-8"}));
    auto raw = fs::read_raw(ws.root(), "latin1.txt");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->bytes, "caf\xe9");
    EXPECT_EQ(raw->path, ws.root() / "latin1.txt");
}

// A failed write must neither damage what stands in its way nor leave a temporary file, hence the
// count of one entry in `d`.
TEST(FsOps, FailedWritesLeaveTheWorkspaceAsItWas) {
    TempWorkspace ws;
    fs::WriteTurns turns;
    ws.write("d/x.md/inner.txt", "keep");  // a folder where the file would go
    auto w = fs::write_file(ws.root(), "d/x.md", "text", false, turns);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().code, "io");
    EXPECT_EQ(ws.read("d/x.md/inner.txt"), "keep");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ws / "d"), std::filesystem::directory_iterator()), 1);

    // A parent of the target is a regular file here, so no folder can be made below it.
    ws.write("file", "f");
    auto under_file = fs::write_file(ws.root(), "file/sub/x.md", "text", false, turns);
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error().code, "io");
    EXPECT_EQ(ws.read("file"), "f");
}

// The link is resolved before the path is reported. Taking the type from `alias.bin` would lose
// the fact that the content is an image.
TEST(FsOps, RawReadingThroughLinks) {
    TempWorkspace ws;
    ws.write("real.png", "png");
    std::filesystem::create_symlink("real.png", ws / "alias.bin");
    auto raw = fs::open_raw(ws.root(), "alias.bin");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->path(), ws.root() / "real.png");  // typed by the target's name
    EXPECT_EQ(fs::content_type_for_path(raw->path()), "image/png");
    EXPECT_EQ(raw->size(), 3u);
}

}  // namespace
