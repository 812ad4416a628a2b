// The PDF export route over a running service: file names, folders, answer paths, the side file,
// the typeset text, refusals before anything is typeset.

#include <gtest/gtest.h>

#include "base/proc/proc.hpp"
#include "service_suite.hpp"
#include "vantle_typst/engine.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::TempWorkspace;

// The text of a PDF file.
std::string text_of(const sfs::path& pdf) {
    auto r = base::proc::run({.argv = {"pdftotext", pdf.string(), "-"}});
    return r && r->success() ? r->out : std::string();
}

// A stand-in mitex package in the export cache of `cache_root`, so no download is needed.
void put_package(const test_support::TempDir& dir, const std::string& cache_root) {
    const std::string package = cache_root + "/pdf-export/typst-packages/preview/mitex-0.2.7/";
    dir.write(package + "typst.toml",
              "[package]\nname = \"mitex\"\nversion = \"0.2.7\"\nentrypoint = \"lib.typ\"\n"
              "authors = [\"t\"]\nlicense = \"MIT\"\ndescription = \"t\"\n");
    dir.write(package + "lib.typ", "#let mitex-scope = (:)\n");
}

class PdfRoute : public test_support::ServiceSuite {
protected:
    test_support::Reply render(const Value& form) const { return api().post("/pdf/render", form); }
};

TEST_F(PdfRoute, FileNamesAnswerPathsAndTheTypesetNote) {
    if (auto reason = vantle_typst::engine::unavailable_reason(vantle_typst::engine::Settings::from_env()))
        GTEST_SKIP() << *reason;
    TempWorkspace ws;
    test_support::TempDir cache;
    put_package(ws, "__vantle/cache");
    put_package(cache, ".");
    struct Case {
        Value source;
        Value cache_root;
        Value options;
        std::string answer;
        sfs::path pdf, typ;
    } cases[] = {
        {nullptr, nullptr, nullptr,
         R"({"pdfPath":"__vantle/cache/pdf-export/untitled.pdf","typPath":"__vantle/cache/pdf-export/untitled.typ"})",
         ws / "__vantle/cache/pdf-export/untitled.pdf", ws / "__vantle/cache/pdf-export/untitled.typ"},
        {"notes/My Report.md",
         "  ",
         Value::object({{"writeTyp", false}, {"landscape", true}}),
         R"({"pdfPath":"__vantle/cache/pdf-export/My_Report.pdf","typPath":null})",
         ws / "__vantle/cache/pdf-export/My_Report.pdf",
         {}},
        {"a/b.c.markdown", " " + cache.str() + " ", Value::object({{"pagePreset", "A5"}, {"columns", 2}}),
         R"({"pdfPath":"pdf-export/b_c.pdf","typPath":"pdf-export/b_c.typ"})", cache / "pdf-export/b_c.pdf",
         cache / "pdf-export/b_c.typ"},
    };
    for (const auto& c : cases) {
        auto form = Value::object({{"workDir", ws.str()}, {"markdown", "# Title\n\nHello **there**.\n"}});
        form.as_object()["sourcePath"] = c.source;
        form.as_object()["cacheRoot"] = c.cache_root;
        form.as_object()["options"] = c.options;
        if (c.options.is_null()) form.as_object().erase("options");
        auto r = render(form);
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.body, R"({"ok":true,"data":)" + c.answer + "}");
        EXPECT_NE(text_of(c.pdf).find("Hello there."), std::string::npos) << c.pdf;
        if (!c.typ.empty()) {
            EXPECT_TRUE(sfs::is_regular_file(c.typ)) << c.typ;
        }
    }
    EXPECT_FALSE(sfs::exists(ws / "__vantle/cache/pdf-export/My_Report.typ"));
}

TEST_F(PdfRoute, RefusalsBeforeTypesetting) {
    TempWorkspace ws;
    ws.write("file.md", "x");
    const auto form = [&](Value options, std::string markdown = "x") {
        auto f = Value::object({{"workDir", ws.str()}, {"markdown", std::move(markdown)}});
        if (!options.is_null()) f.as_object()["options"] = std::move(options);
        return f;
    };
    for (const auto& dir : {ws.str() + "/file.md", ws.str() + "/missing"}) {
        auto r = render(Value::object({{"workDir", dir}, {"markdown", "x"}}));
        EXPECT_EQ(r.status, 400u);
        EXPECT_EQ(r.body, R"({"ok":false,"error":{"code":"work_dir","message":"work_dir is not a directory: )" + dir +
                              R"("}})");
    }
    EXPECT_FALSE(sfs::exists(ws / "__vantle/cache"));
    const struct {
        Value options;
        std::string code, message;
    } cases[] = {
        {Value::object({{"pagePreset", "letter"}}), "invalid_page_preset", "unknown page_preset: letter"},
        {Value::object({{"pagePreset", " a4"}}), "invalid_page_preset", "unknown page_preset:  a4"},
        {Value::object({{"columns", 4}}), "invalid_page", "columns must be between 1 and 3"},
        {Value::object({{"fontSize", 19}}), "invalid_page", "font_size must be between 8 and 18 pt"},
        {Value::object({{"pagePreset", "custom"}, {"pageWidthMm", 100}}), "invalid_page",
         "custom page requires width and height"},
        {Value::object({{"pagePreset", "custom"}, {"pageWidthMm", 100}, {"pageHeightMm", 400}}), "invalid_page",
         "page aspect ratio must be between 0.5 and 3.0"},
    };
    for (const auto& c : cases) {
        auto r = render(form(c.options));
        EXPECT_EQ(r.status, 400u) << c.message;
        EXPECT_EQ(r.code(), c.code);
        EXPECT_EQ(r.message(), c.message);
    }
    // A note the exporter refuses; nothing is typeset.
    std::string deep(1000, '>');
    auto refused = render(form(Value::object({{"writeTyp", false}}), deep + " a\n"));
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.code(), "render");
    EXPECT_EQ(refused.message(), "Markdown nested deeper than 128 levels");
    EXPECT_FALSE(sfs::exists(ws / "__vantle/cache/pdf-export/untitled.pdf"));

    // The export folder cannot be made where a file stands.
    sfs::remove_all(ws / "__vantle/cache");
    ws.write("__vantle/cache/pdf-export", "in the way");
    auto blocked = render(form(nullptr));
    EXPECT_EQ(blocked.status, 400u);
    EXPECT_EQ(blocked.code(), "io");
    EXPECT_TRUE(blocked.message().starts_with("create pdf-export cache: ")) << blocked.message();

    auto wide = api().post_text("/pdf/render", R"({"workDir":"/w","markdown":"","options":{"columns":300}})");
    EXPECT_EQ(wide.status, 422u) << wide.body;
}

}  // namespace
