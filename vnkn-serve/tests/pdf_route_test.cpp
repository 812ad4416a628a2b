// The PDF export route over a running service: the side file, the page options, refusals before
// anything is typeset. The rules it shares with the DOCX route: export_paths_test.cpp.

#include <gtest/gtest.h>

#include "export_fixture.hpp"
#include "service_suite.hpp"
#include "vantle_typst/engine.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::TempWorkspace;

// The size of a PDF's first page in points, as pdfinfo writes it ("595.276 x 841.89").
std::string page_size(const sfs::path& pdf) {
    // A failed run, or output without the label, gives an empty string, which equals none of the
    // expected sizes, so the caller's comparison fails instead of this helper throwing.
    auto r = base::proc::run({.argv = {"pdfinfo", pdf.string()}});
    if (!r || !r->success()) return {};
    auto at = r->out.find("Page size:");
    if (at == std::string::npos) return {};
    // The label is 10 characters long, so the search for the first non-blank starts right after
    // its colon. "Page size:   595.276 x 841.89 pts (A4)" gives "595.276 x 841.89".
    at = r->out.find_first_not_of(' ', at + 10);
    return r->out.substr(at, r->out.find(" pts", at) - at);
}

class PdfRoute : public test_support::ServiceSuite {
protected:
    test_support::Reply render(const Value& form) const { return api().post("/pdf/render", form); }
};

TEST_F(PdfRoute, SideFileAndAnswerPaths) {
    // Typesetting needs the engine, so the test is skipped with the engine's own reason where it
    // can't run.
    if (auto reason = vantle_typst::engine::unavailable_reason(vantle_typst::engine::Settings::from_env()))
        GTEST_SKIP() << *reason;
    TempWorkspace ws;
    test_support::TempDir cache;
    // Both export directories get the package before the first render: two cases export under the
    // workspace, the third under the separate cache root.
    test_support::write_mitex_package(ws, "__vantle/cache/pdf-export");
    test_support::write_mitex_package(cache, "pdf-export");
    // answer is the exact JSON expected under data. An empty typ means that no side file is
    // expected.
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
    // The first case sends sourcePath and cacheRoot as explicit nulls but leaves options out
    // altogether. A cacheRoot of blanks counts as none, and one with blanks around it is trimmed.
    // Only the last extension is dropped from the source name, and a space or remaining dot
    // becomes an underscore: "b.c.markdown" gives "b_c". Answer paths are relative to the
    // workspace by default and to the cache root when one is given.
    for (const auto& c : cases) {
        auto form = Value::object({{"workDir", ws.str()}, {"markdown", "# Title\n\nHello **there**.\n"}});
        form.as_object()["sourcePath"] = c.source;
        form.as_object()["cacheRoot"] = c.cache_root;
        form.as_object()["options"] = c.options;
        if (c.options.is_null()) form.as_object().erase("options");
        auto r = render(form);
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.body, R"({"ok":true,"data":)" + c.answer + "}");
        EXPECT_NE(test_support::pdf_text(c.pdf).find("Hello there."), std::string::npos) << c.pdf;
        if (!c.typ.empty()) {
            EXPECT_TRUE(sfs::is_regular_file(c.typ)) << c.typ;
        }
    }
    // The second case set writeTyp to false, so a null typPath in the answer has to mean that no
    // file was left on disk either.
    EXPECT_FALSE(sfs::exists(ws / "__vantle/cache/pdf-export/My_Report.typ"));
}

// The page the options lay out: its size, margin, numbering and footer, read from the PDF and the
// side file.
TEST_F(PdfRoute, PageOptions) {
    if (auto reason = vantle_typst::engine::unavailable_reason(vantle_typst::engine::Settings::from_env()))
        GTEST_SKIP() << *reason;
    TempWorkspace ws;
    test_support::write_mitex_package(ws, "__vantle/cache/pdf-export");
    // Sizes are in points, millimetres times 72 / 25.4: A4's 210 mm gives 595.276 and its 297 mm
    // gives 841.89. The custom case's 100 mm gives 283.465 in the same way.
    const std::string a4 = "595.276 x 841.89", a4_wide = "841.89 x 595.276";
    const struct {
        Value options;
        std::string size;
        // Matched as text with a newline appended, so the leading blanks and trailing comma count.
        // The margin rows show clamping on A4: 3 becomes 8mm and 100 becomes 25mm.
        std::vector<std::string> typ;  // lines of the side file's page rule
    } cases[] = {
        {nullptr, a4, {"  paper: \"a4\",", "  margin: 21mm,", "#set heading(numbering: \"1.\")"}},
        {Value::object(), a4, {"  margin: 21mm,"}},
        {Value::object({{"landscape", true}}), a4_wide, {"  flipped: true,", "  margin: 25mm,"}},
        {Value::object({{"pagePreset", "A4"}}), a4, {"  paper: \"a4\","}},
        {Value::object({{"pagePreset", "Phone_Portrait"}}),
         "306.142 x 544.252",
         {"  width: 108mm,", "  margin: 11mm,"}},
        {Value::object({{"marginMm", 3}}), a4, {"  margin: 8mm,"}},
        {Value::object({{"marginMm", 100}}), a4, {"  margin: 25mm,"}},
        {Value::object({{"pagePreset", "custom"}, {"pageWidthMm", 100}, {"pageHeightMm", 200}, {"columns", 1}}),
         "283.465 x 566.929",
         {"  width: 100mm,", "  height: 200mm,", "  margin: 10mm,"}},
        {Value::object({{"headingNumbering", false}, {"pageFooter", true}, {"fontSize", 12}}),
         a4,
         {"  footer: context {"}},
    };
    // The cases send no source path, so each render replaces the same untitled files. Both files
    // must be examined before the next case runs.
    for (const auto& c : cases) {
        auto form = Value::object({{"workDir", ws.str()}, {"markdown", "# Title\n\nHello.\n"}});
        // A null row sends no options key, while the next row sends an empty object; both must lay
        // out the same A4 page.
        if (!c.options.is_null()) form.as_object()["options"] = c.options;
        auto r = render(form);
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.body, R"({"ok":true,"data":{"pdfPath":"__vantle/cache/pdf-export/untitled.pdf",)"
                          R"("typPath":"__vantle/cache/pdf-export/untitled.typ"}})");
        const auto pdf = ws / "__vantle/cache/pdf-export/untitled.pdf";
        EXPECT_EQ(page_size(pdf), c.size) << c.options.dump();
        const auto typ = ws.read("__vantle/cache/pdf-export/untitled.typ");
        if (c.options.find("fontSize")) {
            EXPECT_NE(typ.find(", size: 12pt)\n"), std::string::npos) << typ;
        }
        for (const auto& line : c.typ) EXPECT_NE(typ.find(line + "\n"), std::string::npos) << line << "\n" << typ;
        // Looks at whether the key is present, not at its value. This holds because the one case
        // that carries headingNumbering sets it to false; a case that sets it to true would need
        // the value read here.
        const bool numbered = c.options.is_null() || !c.options.find("headingNumbering");
        EXPECT_EQ(typ.find("numbering: \"1.\"") != std::string::npos, numbered) << c.options.dump();
        // Checks the typeset text as well as the side file, so the numbering rule must have taken
        // effect on the page.
        EXPECT_EQ(test_support::pdf_text(pdf).find("1. Title") != std::string::npos, numbered) << c.options.dump();
    }
}

// Has no engine check, unlike the tests above, because each of these requests must be turned down
// before the engine is needed.
TEST_F(PdfRoute, RefusalsBeforeTypesetting) {
    TempWorkspace ws;
    const auto form = [&](Value options, std::string markdown = "x") {
        auto f = Value::object({{"workDir", ws.str()}, {"markdown", std::move(markdown)}});
        if (!options.is_null()) f.as_object()["options"] = std::move(options);
        return f;
    };
    // The preset isn't trimmed: " a4" is refused and its blank is kept in the message. The order
    // of the checks shows too: 80 by 20 breaks the ratio rule as well, yet the size message is
    // expected, so size is tested first. 100 by 400 passes the size test and fails on its ratio.
    const struct {
        Value options;
        std::string code, message;
    } cases[] = {
        {Value::object({{"pagePreset", "letter"}}), "invalid_page_preset", "unknown page_preset: letter"},
        {Value::object({{"pagePreset", " a4"}}), "invalid_page_preset", "unknown page_preset:  a4"},
        {Value::object({{"pagePreset", ""}}), "invalid_page_preset", "unknown page_preset: "},
        {Value::object({{"columns", 0}}), "invalid_page", "columns must be between 1 and 3"},
        {Value::object({{"columns", 4}}), "invalid_page", "columns must be between 1 and 3"},
        {Value::object({{"fontSize", 7}}), "invalid_page", "font_size must be between 8 and 18 pt"},
        {Value::object({{"fontSize", 19}}), "invalid_page", "font_size must be between 8 and 18 pt"},
        {Value::object({{"pagePreset", "custom"}, {"pageWidthMm", 80}, {"pageHeightMm", 20}}), "invalid_page",
         "page size out of allowed range"},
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
    // Each '>' opens another block quote, so 1000 of them go well past the limit of 128. The
    // options are valid here, so the refusal comes from the note itself and has its own code.
    auto refused = render(form(Value::object({{"writeTyp", false}}), deep + " a\n"));
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.code(), "render");
    EXPECT_EQ(refused.message(), "Markdown nested deeper than 128 levels");
    EXPECT_FALSE(sfs::exists(ws / "__vantle/cache/pdf-export/untitled.pdf"));

    // A column count of 300 gets 422, whereas 4 in the table above gets 400 with a code and
    // message. The answer must not mention the export directory.
    auto wide = api().post_text("/pdf/render", R"({"workDir":"/w","markdown":"","options":{"columns":300}})");
    EXPECT_EQ(wide.status, 422u) << wide.body;
    EXPECT_EQ(wide.body.find("pdf-export"), std::string::npos);
}

}  // namespace
