// The DOCX export route over a running service: images beside the note and confined to the
// work-dir, private content, formulas through the typesetting worker, forms refused. The rules it
// shares with the PDF route: export_paths_test.cpp.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "base/http/test_server.hpp"
#include "base/image/image.hpp"
#include "export_fixture.hpp"
#include "service_suite.hpp"
#include "vantle_typst/engine.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::TempWorkspace;

// The named part of a DOCX file; empty when it is missing.
std::string part_of(const sfs::path& docx, const char* part) {
    auto package = docx_test::read_package(test_support::TempDir::slurp(docx));
    // A missing part and an empty one both come back as "", so a comparison with "" in the tests
    // below also checks that the part exists.
    auto it = package.files.find(part);
    return it == package.files.end() ? std::string() : it->second;
}

// Each test sends its form through render() to the service's /docx/render, then opens the file
// written on disk, so both the answer and the document are checked.
class DocxRoute : public test_support::ServiceSuite {
protected:
    test_support::Reply render(const Value& form) const { return api().post("/docx/render", form); }
};

// A solid picture of three bytes per pixel. Tests tell pictures apart by their dimensions, not by
// their content.
std::string grey_png(std::uint32_t w, std::uint32_t h) {
    return *base::image::encode_png(base::image::Image{w, h, 3, std::string(std::size_t{w} * h * 3, '\x70')});
}

// Counts entries stored under word/media/, not references to them, so a picture used several times
// but stored once counts as one.
std::size_t media_count(const sfs::path& docx) {
    auto package = docx_test::read_package(test_support::TempDir::slurp(docx));
    return static_cast<std::size_t>(
        std::count_if(package.order.begin(), package.order.end(),
                      [](const std::string& name) { return name.starts_with("word/media/"); }));
}

// Relative images are read beside the note, whichever way its path is written; private content is
// left out.
TEST_F(DocxRoute, TheNotesFolderAndPrivateContent) {
    TempWorkspace ws;
    // The same relative name exists in two folders with different widths, so the width found in
    // the document tells which copy was read.
    ws.write("notes/img/a.png", grey_png(30, 20));
    ws.write("img/a.png", grey_png(8, 8));
    const struct {
        Value source;
        std::string name;
        std::uint32_t width;  // of the picture read: 30 beside the note, 8 at the work-dir's top, 0 none
    } cases[] = {
        {"notes/Trip.md", "Trip.docx", 30}, {"/notes//Trip.md ", "Trip.docx", 30}, {"Trip.md", "Trip.docx", 8},
        {nullptr, "untitled.docx", 8},      {"other/Trip.md", "Trip.docx", 0},
    };
    for (const auto& c : cases) {
        // dog.png is never written, so its placeholder is expected in every case. The closing
        // "end" shows that leaving out the private paragraph does not drop what follows it.
        auto form =
            Value::object({{"workDir", ws.str()},
                           {"markdown", "Open ![a](img/a.png) ![gone](dog.png)\n\n{#private}\nsecret\n\nend\n"}});
        form.as_object()["sourcePath"] = c.source;
        auto r = render(form);
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.body, R"({"ok":true,"data":{"docxPath":"__vantle/cache/docx-export/)" + c.name + R"("}})");
        const auto file = ws / "__vantle/cache/docx-export" / c.name;
        const auto text = test_support::docx_text(file);
        EXPECT_NE(text.find("[image: gone (dog.png)]"), std::string::npos) << text;
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        EXPECT_NE(text.find("end"), std::string::npos) << text;
        EXPECT_EQ(media_count(file), c.width ? 1u : 0u) << c.source.dump();
        // There is no other/img/a.png, and the copy at the work-dir's top must not stand in for
        // it: the picture becomes its text.
        if (!c.width) {
            EXPECT_NE(text.find("[image: a (img/a.png)]"), std::string::npos) << text;
            continue;
        }
        auto size = base::image::probe(part_of(file, "word/media/image1.png"));
        ASSERT_TRUE(size.has_value()) << c.source.dump();
        EXPECT_EQ(size->width, c.width) << c.source.dump();
    }
}

// Images are read beneath the work-dir only, from regular files of bounded size; everything else
// becomes the picture's text and the rest of the note is exported whole.
TEST_F(DocxRoute, ImagesStayInsideAndBounded) {
    using namespace std::string_literals;
    // The work-dir is a subfolder of the temporary folder, so secret.png and other/ lie outside it
    // but can still be reached with "..".
    test_support::TempDir outer;
    const auto ws = outer / "ws";
    outer.write("ws/notes/img/in.png", grey_png(6, 4));
    outer.write("ws/big.png", grey_png(4000, 4000));
    // The s suffix makes a std::string of the full length; a plain literal would end at the first
    // \x00.
    outer.write("ws/header.jpg", "\xFF\xD8\xFF\xC0\x00\x0B\x08\x1F\x40\x1F\x40\x01\x01\x11\x00\xFF\xD9"s);
    outer.write("secret.png", grey_png(5, 5));
    outer.write("other/secret.png", grey_png(5, 5));
    // Both links have names inside the work-dir and targets outside it, one a file and one a
    // folder, so looking at the path text alone would not catch them.
    sfs::create_symlink(outer / "secret.png", ws / "notes/link.png");
    sfs::create_symlink(outer / "other", ws / "notes/away");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so an
    // export that simply opened it would hang.
    ASSERT_EQ(::mkfifo((ws / "notes/pipe.png").c_str(), 0600), 0);
    {
        std::ofstream huge(ws / "notes/huge.png", std::ios::binary);
        // Seeking to the last offset and writing one byte gives a file of 65 * 1,048,576 =
        // 68,157,440 bytes without writing them all. The enclosing block closes it before any
        // export runs.
        huge.seekp((65ll << 20) - 1);
        huge.put('\0');
    }
    struct Case {
        const char* source;
        std::string dest;
    } cases[] = {
        {"notes/n.md", (outer / "secret.png").string()},
        {"notes/n.md", "../../secret.png"},
        {"notes/n.md", "link.png"},
        {"notes/n.md", "away/secret.png"},
        {"../other/n.md", "secret.png"},
        {"notes/../../other/n.md", "secret.png"},
        {"notes/n.md", "/dev/zero"},
        {"notes/n.md", "pipe.png"},
        {"notes/n.md", "huge.png"},
        {"notes/n.md", "../header.jpg"},
    };
    for (const auto& c : cases) {
        auto r = render(Value::object({{"workDir", ws.string()},
                                       {"markdown", "before\n\n![x](" + c.dest + ")\n\n![in](img/in.png) after\n"},
                                       {"sourcePath", c.source}}));
        ASSERT_EQ(r.status, 200u) << c.dest << ": " << r.body;
        // Every source ends in n.md, so each case overwrites the same n.docx and has to be checked
        // before the next request.
        auto file = ws / "__vantle/cache/docx-export/n.docx";
        auto document = part_of(file, "word/document.xml");
        EXPECT_NE(document.find("[image: x (" + c.dest + ")]"), std::string::npos) << c.source << " " << c.dest;
        EXPECT_NE(document.find("after"), std::string::npos) << c.dest;
        // img/in.png exists only beside notes/n.md. For a source that leads out of the work-dir it
        // is not found either, so no picture is expected at all.
        const bool beside = std::string_view(c.source) == "notes/n.md";
        EXPECT_EQ(media_count(file), beside ? 1u : 0u) << c.source << " " << c.dest;
    }

    // Ten references to one 16-megapixel image: one picture, decoded once.
    std::string note;
    // The form below has no sourcePath, so big.png is looked up at the work-dir's top and the
    // document is named untitled.docx.
    for (int i = 0; i < 10; ++i) note += "![big](big.png)\n\n";
    auto r = render(Value::object({{"workDir", ws.string()}, {"markdown", note}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(media_count(ws / "__vantle/cache/docx-export/untitled.docx"), 1u);
}

// Remote images never reach loopback, under any spelling of its address.
TEST_F(DocxRoute, RemoteImagesNeverReachLoopback) {
    // The server would answer with a valid picture, so a request that got through would show up
    // both in its log and in the document.
    auto stand_in = base::http::TestServer::start(
        [](const base::http::Request&) { return base::http::TestReply{.body = grey_png(4, 4)}; });
    ASSERT_TRUE(stand_in) << stand_in.error().display_chain();
    const std::string port = std::to_string((*stand_in)->port());
    TempWorkspace ws;
    std::string note;
    for (const char* host :
         {"127.0.0.1", "localhost", "2130706433", "0x7f000001", "0177.0.0.1", "127.1", "[::ffff:127.0.0.1]", "[::1]"})
        note += "![r](http://" + std::string(host) + ":" + port + "/a.png)\n\n";
    auto r = render(Value::object({{"workDir", ws.str()}, {"markdown", note}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    auto document = part_of(ws / "__vantle/cache/docx-export/untitled.docx", "word/document.xml");
    EXPECT_NE(document.find("[image: r (http://0177.0.0.1:" + port + "/a.png)]"), std::string::npos);
    EXPECT_EQ(media_count(ws / "__vantle/cache/docx-export/untitled.docx"), 0u);
    // Goes further than the media count: a picture fetched and then thrown away would still have
    // left a request here.
    EXPECT_TRUE((*stand_in)->requests().empty());
}

TEST_F(DocxRoute, FormulasThroughTheWorker) {
    // Formulas need the typesetting engine, so where it is unavailable the test is skipped with
    // the reason instead of failing.
    if (auto reason = vantle_typst::engine::unavailable_reason(vantle_typst::engine::Settings::from_env()))
        GTEST_SKIP() << *reason;
    TempWorkspace ws;
    // The formula cache is the cache root; a stand-in mitex package there needs no download.
    test_support::TempDir cache;
    test_support::write_mitex_package(cache, ".");
    auto r = render(
        Value::object({{"workDir", ws.str()}, {"markdown", "area $x^2$ and $$y$$\n"}, {"cacheRoot", cache.str()}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    auto document = part_of(cache / "docx-export/untitled.docx", "word/document.xml");
    EXPECT_EQ(document.find("$x^2$"), std::string::npos);
    // The note holds two formulas, one inline and one display, so a second picture shows that both
    // were rendered.
    EXPECT_NE(part_of(cache / "docx-export/untitled.docx", "word/media/image2.png"), "");
}

TEST_F(DocxRoute, FormsRefusedBeforeTheExport) {
    TempWorkspace ws;
    // The body names a usable work-dir but has no markdown, so the refusal comes from the form and
    // not from the folder.
    auto unread = api().post_text("/docx/render", R"({"workDir":")" + ws.str() + R"("})");
    EXPECT_EQ(unread.status, 422u) << unread.body;
    EXPECT_FALSE(sfs::exists(ws / "__vantle/cache"));
}

}  // namespace
