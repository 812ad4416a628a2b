// The DOCX export route over a running service: file names, folders, answer paths, images beside
// the note, formulas through the typesetting worker, refusals.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/http/test_server.hpp"
#include "base/image/image.hpp"
#include "base/proc/proc.hpp"
#include "service_suite.hpp"
#include "vantle_typst/engine.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::TempWorkspace;

// The named part of a DOCX file.
std::string part_of(const sfs::path& docx, const char* part) {
    auto r = base::proc::run({.argv = {"unzip", "-p", docx.string(), part}});
    return r && r->success() ? r->out : std::string();
}

class DocxRoute : public test_support::ServiceSuite {
protected:
    test_support::Reply render(const Value& form) const { return api().post("/docx/render", form); }
};

std::string grey_png(std::uint32_t w, std::uint32_t h) {
    return *base::image::encode_png(base::image::Image{w, h, 3, std::string(std::size_t{w} * h * 3, '\x70')});
}

std::size_t media_count(const sfs::path& docx) {
    auto r = base::proc::run({.argv = {"unzip", "-Z1", docx.string()}});
    std::size_t n = 0;
    if (!r) return n;
    for (std::size_t at = 0; (at = r->out.find("word/media/", at)) != std::string::npos; ++at) ++n;
    return n;
}

TEST_F(DocxRoute, FileNamesAndAnswerPaths) {
    TempWorkspace ws;
    test_support::TempDir cache;
    const std::string w = ws.str();
    struct Case {
        Value source;
        Value cache_root;
        std::string answer;
        sfs::path file;
    } cases[] = {
        {nullptr, nullptr, "__vantle/cache/docx-export/untitled.docx", ws / "__vantle/cache/docx-export/untitled.docx"},
        {"notes/My Report.md", nullptr, "__vantle/cache/docx-export/My_Report.docx",
         ws / "__vantle/cache/docx-export/My_Report.docx"},
        {"notes/a.b.markdown", nullptr, "__vantle/cache/docx-export/a_b.docx",
         ws / "__vantle/cache/docx-export/a_b.docx"},
        {"notes/__x__.md", "  ", "__vantle/cache/docx-export/x.docx", ws / "__vantle/cache/docx-export/x.docx"},
        {"notes/\u00e9t\u00e9.md", nullptr, "__vantle/cache/docx-export/t.docx",
         ws / "__vantle/cache/docx-export/t.docx"},
        {nullptr, " " + cache.str() + " ", "docx-export/untitled.docx", cache / "docx-export/untitled.docx"},
    };
    for (const auto& c : cases) {
        auto form = Value::object({{"workDir", w}, {"markdown", "# Title\n\nHello **there**.\n"}});
        form.as_object()["sourcePath"] = c.source;
        form.as_object()["cacheRoot"] = c.cache_root;
        auto r = render(form);
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.body, R"({"ok":true,"data":{"docxPath":")" + c.answer + R"("}})");
        EXPECT_NE(part_of(c.file, "word/document.xml").find("there"), std::string::npos) << c.file;
    }
}

TEST_F(DocxRoute, ImagesBesideTheNote) {
    TempWorkspace ws;
    base::image::Image grey{30, 20, 3, std::string(30 * 20 * 3, '\x70')};
    ws.write("notes/cat.png", *base::image::encode_png(grey));
    auto r = render(Value::object(
        {{"workDir", ws.str()}, {"markdown", "![cat](cat.png) ![gone](dog.png)\n"}, {"sourcePath", "notes/n.md"}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    auto file = ws / "__vantle/cache/docx-export/n.docx";
    EXPECT_NE(part_of(file, "word/media/image1.png"), "");
    EXPECT_NE(part_of(file, "word/document.xml").find("[image: gone (dog.png)]"), std::string::npos);
}

// Images are read beneath the work-dir only, from regular files of bounded size; everything else
// becomes the picture's text and the rest of the note is exported whole.
TEST_F(DocxRoute, ImagesStayInsideAndBounded) {
    using namespace std::string_literals;
    test_support::TempDir outer;
    const auto ws = outer / "ws";
    outer.write("ws/notes/img/in.png", grey_png(6, 4));
    outer.write("ws/big.png", grey_png(4000, 4000));
    outer.write("ws/header.jpg", "\xFF\xD8\xFF\xC0\x00\x0B\x08\x1F\x40\x1F\x40\x01\x01\x11\x00\xFF\xD9"s);
    outer.write("secret.png", grey_png(5, 5));
    outer.write("other/secret.png", grey_png(5, 5));
    sfs::create_symlink(outer / "secret.png", ws / "notes/link.png");
    sfs::create_symlink(outer / "other", ws / "notes/away");
    ASSERT_EQ(::mkfifo((ws / "notes/pipe.png").c_str(), 0600), 0);
    {
        std::ofstream huge(ws / "notes/huge.png", std::ios::binary);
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
        auto file = ws / "__vantle/cache/docx-export/n.docx";
        auto document = part_of(file, "word/document.xml");
        EXPECT_NE(document.find("[image: x (" + c.dest + ")]"), std::string::npos) << c.source << " " << c.dest;
        EXPECT_NE(document.find("after"), std::string::npos) << c.dest;
        const bool beside = std::string_view(c.source) == "notes/n.md";
        EXPECT_EQ(media_count(file), beside ? 1u : 0u) << c.source << " " << c.dest;
    }

    // Ten references to one 16-megapixel image: one picture, decoded once.
    std::string note;
    for (int i = 0; i < 10; ++i) note += "![big](big.png)\n\n";
    auto r = render(Value::object({{"workDir", ws.string()}, {"markdown", note}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(media_count(ws / "__vantle/cache/docx-export/untitled.docx"), 1u);
}

// Remote images never reach loopback, under any spelling of its address.
TEST_F(DocxRoute, RemoteImagesNeverReachLoopback) {
    auto stand_in = base::http::TestServer::start([](const base::http::Request&) {
        return base::http::TestReply{.body = grey_png(4, 4)};
    });
    ASSERT_TRUE(stand_in) << stand_in.error().display_chain();
    const std::string port = std::to_string((*stand_in)->port());
    TempWorkspace ws;
    std::string note;
    for (const char* host : {"127.0.0.1", "localhost", "2130706433", "0x7f000001", "0177.0.0.1", "127.1",
                             "[::ffff:127.0.0.1]", "[::1]"})
        note += "![r](http://" + std::string(host) + ":" + port + "/a.png)\n\n";
    auto r = render(Value::object({{"workDir", ws.str()}, {"markdown", note}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    auto document = part_of(ws / "__vantle/cache/docx-export/untitled.docx", "word/document.xml");
    EXPECT_NE(document.find("[image: r (http://0177.0.0.1:" + port + "/a.png)]"), std::string::npos);
    EXPECT_EQ(media_count(ws / "__vantle/cache/docx-export/untitled.docx"), 0u);
    EXPECT_TRUE((*stand_in)->requests().empty());
}

// A cache root must be absolute and whole; the workspace's own output folder is made and written
// beneath the work-dir without following links.
TEST_F(DocxRoute, OutputRoots) {
    using namespace std::string_literals;
    struct Given {
        std::string root;
        std::string message;
    } given[] = {
        {"cache", "cacheRoot is not an absolute path: cache"},
        {" ./c ", "cacheRoot is not an absolute path: ./c"},
        {"/tmp/x\0y"s, "cacheRoot holds a NUL character"},
    };
    for (const auto& g : given) {
        TempWorkspace ws;
        auto r = render(Value::object({{"workDir", ws.str()}, {"markdown", "x"}, {"cacheRoot", g.root}}));
        EXPECT_EQ(r.status, 400u) << g.root;
        EXPECT_EQ(r.code(), "path") << g.root;
        EXPECT_EQ(r.message(), g.message);
    }
    for (const char* level : {"__vantle", "__vantle/cache", "__vantle/cache/docx-export"}) {
        test_support::TempDir outside;
        TempWorkspace ws(true);
        const auto link = ws / level;
        sfs::create_directories(link.parent_path());
        sfs::create_symlink(outside.path(), link);
        auto r = render(Value::object({{"workDir", ws.str()}, {"markdown", "x"}}));
        EXPECT_EQ(r.status, 400u) << level;
        EXPECT_EQ(r.code(), "io") << level;
        EXPECT_TRUE(r.message().starts_with("create docx-export cache: ")) << r.message();
        EXPECT_TRUE(sfs::is_empty(outside.path())) << level;
    }
    // A link standing at the document's own name is replaced, not written through.
    test_support::TempDir outside;
    outside.write("victim.docx", "keep");
    TempWorkspace ws;
    sfs::create_directories(ws / "__vantle/cache/docx-export");
    sfs::create_symlink(outside / "victim.docx", ws / "__vantle/cache/docx-export/untitled.docx");
    auto r = render(Value::object({{"workDir", ws.str()}, {"markdown", "x"}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(test_support::TempDir::slurp(outside / "victim.docx"), "keep");
    EXPECT_FALSE(sfs::is_symlink(ws / "__vantle/cache/docx-export/untitled.docx"));
}

TEST_F(DocxRoute, FormulasThroughTheWorker) {
    if (auto reason = vantle_typst::engine::unavailable_reason(vantle_typst::engine::Settings::from_env()))
        GTEST_SKIP() << *reason;
    TempWorkspace ws;
    // The formula cache is the cache root; a stand-in mitex package there needs no download.
    test_support::TempDir cache;
    cache.write("typst-packages/preview/mitex-0.2.7/typst.toml",
                "[package]\nname = \"mitex\"\nversion = \"0.2.7\"\nentrypoint = \"lib.typ\"\nauthors = [\"t\"]\n"
                "license = \"MIT\"\ndescription = \"t\"\n");
    cache.write("typst-packages/preview/mitex-0.2.7/lib.typ", "#let mitex-scope = (:)\n");
    auto r = render(
        Value::object({{"workDir", ws.str()}, {"markdown", "area $x^2$ and $$y$$\n"}, {"cacheRoot", cache.str()}}));
    ASSERT_EQ(r.status, 200u) << r.body;
    auto document = part_of(cache / "docx-export/untitled.docx", "word/document.xml");
    EXPECT_EQ(document.find("$x^2$"), std::string::npos);
    EXPECT_NE(part_of(cache / "docx-export/untitled.docx", "word/media/image2.png"), "");
}

TEST_F(DocxRoute, Refusals) {
    TempWorkspace ws;
    ws.write("file.md", "x");
    for (const auto& dir : {ws.str() + "/file.md", ws.str() + "/missing"}) {
        auto r = render(Value::object({{"workDir", dir}, {"markdown", "x"}}));
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.body, R"({"ok":false,"error":{"code":"work_dir","message":"work_dir is not a directory: )" + dir +
                              R"("}})");
    }
    // The export folder cannot be made where a file stands.
    ws.write("__vantle/cache/docx-export", "in the way");
    auto blocked = render(Value::object({{"workDir", ws.str()}, {"markdown", "x"}}));
    EXPECT_EQ(blocked.status, 400u);
    EXPECT_EQ(blocked.code(), "io");
    EXPECT_TRUE(blocked.message().starts_with("create docx-export cache: ")) << blocked.message();

    auto unread = api().post_text("/docx/render", R"({"workDir":"/w"})");
    EXPECT_EQ(unread.status, 422u) << unread.body;
}

}  // namespace
