// The DOCX export route over a running service: file names, folders, answer paths, images beside
// the note, formulas through the typesetting worker, refusals.

#include <gtest/gtest.h>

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
