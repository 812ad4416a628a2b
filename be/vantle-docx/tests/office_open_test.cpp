// The exported fixtures open in an office suite (LibreOffice headless) and show their text.

#include <gtest/gtest.h>

#include <fstream>

#include "base/image/image.hpp"
#include "base/proc/proc.hpp"
#include "support/export.hpp"
#include "support/temp_dir.hpp"
#include "vantle_docx/walk.hpp"

namespace {

// `command -v` is built into the shell, so it has to run through `sh`. A shell that cannot be
// started counts as the program being absent.
bool have(const char* program) {
    auto r = base::proc::run({.argv = {"sh", "-c", std::string("command -v ") + program}});
    return r && r->success();
}

TEST(DocxOfficeOpen, FixturesConvertToPdfWithTheirText) {
    if (!have("soffice") || !have("pdftotext")) GTEST_SKIP() << "soffice or pdftotext not installed";
    test_support::TempDir dir;
    base::image::Image grey{60, 30, 3, std::string(60 * 30 * 3, '\x70')};
    dir.write("cat.png", *base::image::encode_png(grey));
    // `words` are pieces the PDF's text must contain. A drawn picture or formula yields none to
    // rely on, so those notes are checked by the text around them.
    struct Fixture {
        const char* name;
        const char* note;
        std::vector<const char*> words;
    } fixtures[] = {
        {"inlines",
         "# Title\n\n**bold _both_** ~~gone~~ `code span` [link](https://e.test/)\n\nsee[^n]\n\n[^n]: The note.\n",
         {"Title", "bold", "both", "code span", "link", "The note."}},
        {"lists",
         "1. first\n   1. inner\n- [x] done\n- {style=\"background: #ff0\"}#marked#\n",
         {"first", "inner", "[x] done", "marked"}},
        {"table",
         "| head | col |\n|---|---|\n| a1 | b1 |\n\n```\nplain code\n```\n",
         {"head", "a1", "b1", "plain code"}},
        {"image", "![cat](cat.png) and ![gone](nope.png)\n", {"[image: gone (nope.png)]"}},
        {"formula", "before $$x^2$$ after and $y$\n", {"before", "after and"}},
        {"highlighted",
         "```python\ndef area(r):\n    return 3.14 * r * r  # circle\n```\n",
         {"def area(r):", "# circle"}},
        {"task", "- [x] done\n", {"[x] done"}},
        {"ordered", "1. a\n", {"1.", "a"}},
        {"picture", "![cat](cat.png)\n\nbelow\n", {"below"}},
        {"undefined-reference", "see[^n]\n", {"see[^n]"}},
    };
    vantle_docx::ast_prepare::DocxExportOptions options;
    options.image_base_dir = dir.path();
    options.formula_cache_dir = dir / "formulas";
    // Puts the fixture into the cache folder before the first note is rendered, as the formula
    // note needs it there.
    docx_test::write_fixture_mitex(*options.formula_cache_dir);
    // A profile of its own keeps the run apart from any office already open for the user, which
    // could otherwise take the call over. The documents are added to this one command, so the
    // suite starts once for all of them.
    std::vector<std::string> argv = {"soffice",    "-env:UserInstallation=file://" + (dir / "profile").string(),
                                     "--headless", "--convert-to",
                                     "pdf",        "--outdir",
                                     dir.str()};
    for (const auto& f : fixtures) {
        auto bytes = vantle_docx::render_markdown_to_docx(f.note, options, docx_test::shared_engine());
        ASSERT_TRUE(bytes.has_value()) << f.name;
        // The converter keeps the base name, so "table.docx" becomes "table.pdf" in the same
        // folder, where the second loop looks for it.
        argv.push_back(dir.write(std::string(f.name) + ".docx", *bytes).string());
    }
    auto converted = base::proc::run({.argv = argv, .cwd = dir.path(), .timeout = std::chrono::seconds(120)});
    // The first check is that the process ran at all, the second that it ended well.
    ASSERT_TRUE(converted.has_value()) << converted.error().display_chain();
    ASSERT_TRUE(converted->success()) << converted->err;
    for (const auto& f : fixtures) {
        auto pdf = dir / (std::string(f.name) + ".pdf");
        // Checked for each note, since one exit status for the whole batch does not tell which
        // documents were converted.
        ASSERT_TRUE(std::filesystem::exists(pdf)) << f.name << ": " << converted->out << converted->err;
        auto text = base::proc::run({.argv = {"pdftotext", "-layout", pdf.string(), "-"}});
        ASSERT_TRUE(text && text->success()) << f.name;
        for (const char* word : f.words) EXPECT_NE(text->out.find(word), std::string::npos) << f.name << ": " << word;
    }
    // The picture itself is drawn: the page holds one image.
    auto images = base::proc::run({.argv = {"pdfimages", "-list", (dir / "picture.pdf").string()}});
    ASSERT_TRUE(images && images->success());
    // The list has a heading and then a row for each image with its type; the spaces around the
    // word match that column, so a heading alone does not pass.
    EXPECT_NE(images->out.find(" image "), std::string::npos) << images->out;
}

}  // namespace
