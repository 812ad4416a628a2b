/*
 * Tests the steps around the typesetting engine: rewriting the creator in a finished PDF, turning
 * diagnostics into an error text or a marked source excerpt, and choosing the default cache
 * folder. The first test compiles a real document with the shared engine and reads the rewritten
 * file with pdfinfo and qpdf, so it is skipped when the worker is unavailable. The others work on
 * hand-made strings, diagnostics and environment variables.
 */
#include "render/cache_dir.hpp"
#include "render/diag.hpp"
#include "render/pdf_creator.hpp"

#include "base/proc/proc.hpp"
#include "shared_engine.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vantle_typst;
using vantle_typst::testing::shared_engine;

namespace {

// Lines and columns count from zero and the end column is exclusive; both ends lie on the same
// line.
engine::Diagnostic diagnostic(std::string message, std::uint32_t line, std::uint32_t from, std::uint32_t to) {
    engine::Diagnostic d;
    d.message = std::move(message);
    d.path = "main.typ";
    d.range.emplace(engine::Position{line, from}, engine::Position{line, to});
    return d;
}

}  // namespace

TEST(TypstPdf, CreatorIsOursInBothPlacesAndTheFileStaysSound) {
    // Comes first because GTEST_SKIP returns from the test before shared_engine() is touched.
    SKIP_WITHOUT_TYPST_WORKER();
    engine::CompileJob job;
    job.files.push_back({"main.typ", "= Title\n\nSome text.\n#pagebreak()\nMore.\n"});
    auto out = shared_engine().compile(job);
    ASSERT_TRUE(out.has_value()) << out.error().display_chain();
    // The old creator has to be findable as plain bytes before the rewrite, or its absence
    // afterwards would prove nothing.
    ASSERT_NE(out->pdf.find("Typst 0.14.2"), std::string::npos);
    auto rewritten = render::set_pdf_creator(out->pdf, render::PDF_CREATOR);
    ASSERT_TRUE(rewritten.has_value()) << rewritten.error().message();
    EXPECT_EQ(rewritten->find("Typst 0.14.2"), std::string::npos);
    EXPECT_EQ(render::PDF_CREATOR.size(), 15u);

    test_support::TempDir dir;
    const auto file = dir.write("out.pdf", *rewritten);
    // With -meta pdfinfo prints the XMP metadata; the plain run below prints the document
    // information. The creator is stored in both, so both are read.
    auto info = base::proc::run({.argv = {"pdfinfo", "-meta", file.string()}});
    ASSERT_TRUE(info.has_value()) << info.error().message();
    EXPECT_NE(info->out.find("<xmp:CreatorTool>https://vnt.app</xmp:CreatorTool>"), std::string::npos) << info->out;
    auto plain = base::proc::run({.argv = {"pdfinfo", file.string()}});
    ASSERT_TRUE(plain.has_value());
    EXPECT_NE(plain->out.find("Creator:         https://vnt.app\n"), std::string::npos) << plain->out;
    EXPECT_NE(plain->out.find("Pages:           2\n"), std::string::npos);
    // A replacement of another length can shift the byte offsets a PDF records for its objects, so
    // qpdf checks that the structure still reads.
    auto check = base::proc::run({.argv = {"qpdf", "--check", file.string()}});
    ASSERT_TRUE(check.has_value()) << check.error().message();
    EXPECT_TRUE(check->success()) << check->out << check->err;
    EXPECT_NE(check->out.find("No syntax or stream encoding errors found"), std::string::npos) << check->out;
}

TEST(TypstPdf, CreatorRewriteRefusesOtherLayouts) {
    // An empty file, one with neither creator nor trailer, and one whose startxref points at byte
    // 5, which is inside the "%PDF-1.7" header and not at a cross-reference table.
    for (std::string pdf : {"", "%PDF-1.7\nnothing here", "%PDF-1.7\n/Creator (Typst 0.14.2)\nstartxref\n5\n%%EOF"}) {
        auto out = render::set_pdf_creator(pdf, render::PDF_CREATOR);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().message().rfind("unexpected PDF layout: ", 0), 0u);
    }
}

TEST(TypstDiagnostics, ErrorTextKeepsTheMessagesOnly) {
    // The second message carries its hint after ", hints: "; the error text has to cut it there
    // and join the messages with "; ".
    const std::vector<engine::Diagnostic> two{
        diagnostic("unknown variable: a", 0, 1, 2),
        diagnostic("failed to load file (access denied), hints: cannot read file outside of project root", 1, 7, 20)};
    const base::Error error = diag::typst_compile_error(two, {}, std::nullopt);
    EXPECT_EQ(error.message(), "Typst compilation error: unknown variable: a; failed to load file (access denied)");
    EXPECT_EQ(diag::typst_pdf_export_error({"A", "B"}).message(), "A; B");
}

TEST(TypstDiagnostics, PrintedFormMarksTheRange) {
    const std::map<std::string, std::string> sources{{"main.typ", "= T\n#let f(x) = x.foo()\n"}};
    const std::string printed = diag::print_diagnostics(
        {diagnostic("type integer has no method `foo`, hints: look it up", 1, 14, 17)}, sources);
    EXPECT_EQ(printed,
              "error: type integer has no method `foo`\n"
              "  --> main.typ:2:15\n"
              "  |\n"
              "2 | #let f(x) = x.foo()\n"
              "  |               ^^^\n"
              "  = hint: look it up\n");
}

TEST(TypstRender, DefaultCacheFolder) {
    {
        test_support::EnvVar xdg("XDG_CACHE_HOME", "/x/cache");
        EXPECT_EQ(render::default_cache_dir(), "/x/cache/vantle-typst");
    }
    {
        // An empty XDG_CACHE_HOME counts as not set, so HOME decides; otherwise the result would
        // be a path starting at the root.
        test_support::EnvVar xdg("XDG_CACHE_HOME", "");
        test_support::EnvVar home("HOME", "/u");
        EXPECT_EQ(render::default_cache_dir(), "/u/.cache/vantle-typst");
    }
    // With neither variable the path is relative, so the cache lands under the current directory.
    test_support::EnvVar xdg("XDG_CACHE_HOME", nullptr);
    test_support::EnvVar home("HOME", nullptr);
    EXPECT_EQ(render::default_cache_dir(), ".cache/vantle-typst");
}
