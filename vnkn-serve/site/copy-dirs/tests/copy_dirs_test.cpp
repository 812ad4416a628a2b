// The configured folder copies of an export: entries parsed and refused with their exact texts,
// folders and files copied into the dist folder in the three entry forms, links inside folders
// left out, hidden names copied, and the cancellation and dist-folder refusals.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "copy_dirs/copy_dirs.hpp"
#include "support/temp_dir.hpp"

namespace copy_dirs_test {

namespace stdfs = std::filesystem;
using vnkn_serve::copy_dirs::apply_copy_dirs;
using vnkn_serve::copy_dirs::CopyEntry;
using vnkn_serve::copy_dirs::parse_copy_line;

// A workspace with a few sources and an export's dist folder under `__vantle/dist`.
class CopyDirs : public ::testing::Test {
protected:
    test_support::TempDir ws{"copy-dirs"};
    // Initialised from ws, so it must stay declared after it.
    stdfs::path dist = ws.mkdir("__vantle/dist");

    // The sources cover a file at the top of a folder, a nested folder, a hidden folder and a
    // single file outside any folder.
    CopyDirs() {
        ws.write("assets/app.css", "body{}");
        ws.write("assets/img/logo.svg", "<svg/>");
        ws.write("assets/.well-known/security.txt", "contact");
        ws.write("CNAME", "docs.example.org");
    }

    auto apply(const std::vector<std::string>& lines, const std::atomic<bool>* flag = nullptr) {
        return apply_copy_dirs(ws.path(), dist, lines, flag);
    }
    std::string dist_file(const std::string& rel) const { return test_support::TempDir::slurp(dist / rel); }
};

// One run that must fail. The last line is the one refused, which is why the checks print it to
// name the case.
struct Refusal {
    std::vector<std::string> lines;
    std::string code;
    std::string message;
};

TEST_F(CopyDirs, RefusesEntriesWithTheirCodesAndTexts) {
    // The refusal ends in the joined path, which lies in this test's temporary folder and so has
    // to be built at run time.
    const std::string missing = (ws.path() / "assetz").string();
    const std::vector<Refusal> cases = {
        {{"", "assetz"}, "copy_dirs_missing", "line 2: src not found: assetz (" + missing + ")"},
        {{"a:"}, "copy_dirs_dest", R"(line 1: empty dest in copy_dirs line: "a:")"},
        {{"a:/"}, "copy_dirs_dest", R"(line 1: invalid dest in copy_dirs line: "a:/")"},
        {{":x"}, "copy_dirs_src", R"(line 1: empty src in copy_dirs line: ":x")"},
        {{"C:/site"}, "copy_dirs_path", R"(line 1: dest must be relative to work-dir: "/site")"},
        {{"/etc"}, "copy_dirs_path", R"(line 1: src must be relative to work-dir: "/etc")"},
        {{"a:b:c"}, "copy_dirs_path", R"(line 1: dest must not contain ':': "b:c")"},
        {{"../x"}, "path_escape", R"(line 1: src escapes work-dir: "../x")"},
        {{"x/../../y"}, "path_escape", R"(line 1: src escapes work-dir: "x/../../y")"},
        {{"assets", "  ", "#x"}, "copy_dirs_missing",
         "line 3: src not found: #x (" + (ws.path() / "#x").string() + ")"},
        {{"."}, "copy_dirs_path", "line 1: src contains the dist folder: ."},
        {{"__vantle:site"}, "copy_dirs_path", "line 1: src contains the dist folder: __vantle"},
    };
    for (const auto& c : cases) {
        auto r = apply(c.lines);
        // ASSERT rather than EXPECT, because error() must not be read from a result that
        // succeeded.
        ASSERT_FALSE(r) << c.lines.back();
        EXPECT_EQ(r.error().code, c.code) << c.lines.back();
        EXPECT_EQ(r.error().message, c.message) << c.lines.back();
    }
}

TEST_F(CopyDirs, ParsesTheThreeForms) {
    EXPECT_EQ(*parse_copy_line(" assets "), (CopyEntry{"assets", std::nullopt, false}));
    EXPECT_EQ(*parse_copy_line("assets : static"), (CopyEntry{"assets", "static", false}));
    EXPECT_EQ(*parse_copy_line("assets:static//"), (CopyEntry{"assets", "static", true}));
    // The raw string holds two backslashes. They come out as one "/", just as the doubled slash in
    // the dest does.
    EXPECT_EQ(*parse_copy_line(R"(img\\logo:a//b/)"), (CopyEntry{"img/logo", "a/b", true}));
    // Called directly, since parse_copy_line answers an empty half with its own refusals before
    // validate_rel_path sees it.
    auto empty = vnkn_serve::copy_dirs::validate_rel_path("", "src");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, "copy_dirs_path");
    EXPECT_EQ(empty.error().message, R"(src is empty after normalize: "")");
    auto blank = parse_copy_line(" \t");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().code, "copy_dirs_empty");
    EXPECT_EQ(blank.error().message, "empty copy_dirs line");
}

// One source goes through all three entry forms into a dist folder that already holds files, to
// check where each copy lands and what it leaves alone.
TEST_F(CopyDirs, CopiesFoldersAndFilesInEachForm) {
    ws.write("__vantle/dist/CNAME", "written by the crawl");
    ws.write("__vantle/dist/static/kept.txt", "kept");
    // Six lines but five entries, as the blank one is not counted. "assets:static/" lands in
    // static/assets, "assets:flat" puts the contents straight into flat, and "./assets:dot" shows
    // that a leading "./" is accepted.
    auto r = apply({"assets", "", "assets:static/", "assets:flat", "CNAME", "./assets:dot"});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, 5u);
    for (const std::string root : {"assets", "static/assets", "flat", "dot"}) {
        EXPECT_EQ(dist_file(root + "/app.css"), "body{}") << root;
        EXPECT_EQ(dist_file(root + "/img/logo.svg"), "<svg/>") << root;
        EXPECT_EQ(dist_file(root + "/.well-known/security.txt"), "contact") << root;
    }
    EXPECT_EQ(dist_file("CNAME"), "docs.example.org");
    // static existed before the run and received a new subfolder; its own file must survive the
    // merge.
    EXPECT_EQ(dist_file("static/kept.txt"), "kept");
}

TEST_F(CopyDirs, KeepsPermissionBits) {
    const auto script = ws.write("bin/run.sh", "#!/bin/sh\n");
    // Mode 0740 is not what a newly created file gets by default, so the check fails if the bits
    // are not carried over.
    stdfs::permissions(script, stdfs::perms::owner_all | stdfs::perms::group_read);
    ASSERT_TRUE(apply({"bin"}));
    EXPECT_EQ(stdfs::status(dist / "bin/run.sh").permissions(), stdfs::perms::owner_all | stdfs::perms::group_read);
}

// A link named as the source itself is followed, while links met inside the folder are passed
// over.
TEST_F(CopyDirs, LeavesLinksInsideFoldersOutAndFollowsALinkedSource) {
    stdfs::create_symlink(ws.path() / "CNAME", ws.path() / "assets/cname-link");
    stdfs::create_directory_symlink(ws.path() / "assets/img", ws.path() / "assets/img-link");
    stdfs::create_directory_symlink(ws.path() / "assets", ws.path() / "linked");
    // Inside a folder a fifo is skipped without an error, although it is refused when named as the
    // source. Opening it for reading would block, as nothing writes to it.
    ASSERT_TRUE(::mkfifo((ws.path() / "assets/pipe").c_str(), 0600) == 0);
    auto r = apply({"linked"});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(dist_file("linked/app.css"), "body{}");
    // symlink_status looks at the name itself, so a copied link would be found even if its target
    // were gone.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dist / "linked/cname-link")));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dist / "linked/img-link")));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dist / "linked/pipe")));
    EXPECT_FALSE(stdfs::is_symlink(dist / "linked"));
}

// The file in dist is a link to a file elsewhere. The copy has to take the place of the link, so
// the outside file must still read "theirs" afterwards.
TEST_F(CopyDirs, ReplacesALinkInTheDistFolderWithoutWritingThroughIt) {
    test_support::TempDir outside{"copy-dirs-outside"};
    outside.write("app.css", "theirs");
    ws.mkdir("__vantle/dist/assets");
    stdfs::create_symlink(outside.path() / "app.css", dist / "assets/app.css");
    ASSERT_TRUE(apply({"assets"}));
    EXPECT_FALSE(stdfs::is_symlink(dist / "assets/app.css"));
    EXPECT_EQ(dist_file("assets/app.css"), "body{}");
    EXPECT_EQ(outside.read("app.css"), "theirs");
}

TEST_F(CopyDirs, RefusesASourceThatIsNeitherFileNorFolderAndALinkLeadingOut) {
    ASSERT_TRUE(::mkfifo((ws.path() / "pipe").c_str(), 0600) == 0);
    auto fifo = apply({"pipe"});
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().code, "copy_dirs_type");
    EXPECT_EQ(fifo.error().message, "line 1: src is neither file nor directory: pipe");

    test_support::TempDir outside{"copy-dirs-outside"};
    outside.write("secret", "s");
    stdfs::create_directory_symlink(outside.path(), ws.path() / "out");
    // "out" is a harmless relative name and passes the text checks; it is refused once the link is
    // resolved and leads outside the workspace.
    auto escaped = apply({"out"});
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error().code, "path_escape");
    // The refusal comes before any folder is made in dist.
    EXPECT_FALSE(stdfs::exists(dist / "out"));
}

// The flag is set from the start, so the outcome depends only on whether a non-blank entry is
// reached.
TEST_F(CopyDirs, ChecksTheFlagBeforeEachEntryOnly) {
    std::atomic<bool> cancelled{true};
    auto blank_only = apply({"", " "}, &cancelled);
    ASSERT_TRUE(blank_only);
    EXPECT_EQ(*blank_only, 0u);
    // The blank first line is passed over, and the run ends at "assets" before anything of it is
    // copied.
    auto r = apply({"", "assets"}, &cancelled);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "aborted");
    EXPECT_EQ(r.error().message, "export cancelled during copy_dirs");
    EXPECT_FALSE(stdfs::exists(dist / "assets"));
}

// The second of three entries fails: the first one's copy stays and the third is never begun.
TEST_F(CopyDirs, StopsAtTheFirstFailureKeepingWhatCameBefore) {
    auto r = apply({"CNAME", "nothing-here", "assets"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "copy_dirs_missing");
    EXPECT_EQ(dist_file("CNAME"), "docs.example.org");
    EXPECT_FALSE(stdfs::exists(dist / "assets"));
    // An empty list is a success with nothing copied.
    EXPECT_EQ(*apply({}), 0u);
}

TEST_F(CopyDirs, ReportsAFolderThatCannotBeMade) {
    // A regular file holds the name that the destination folder needs, so creating the folder
    // fails.
    ws.write("__vantle/dist/static", "a file in the way");
    auto r = apply({"assets:static"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "copy_dirs_io");
    // Only the start is compared, because the rest is the system's own error text.
    EXPECT_TRUE(r.error().message.starts_with("create dir " + (dist / "static").string() + ": ")) << r.error().message;
}

}  // namespace copy_dirs_test
