/*
 * Checks how paths written in Typst source become bytes, from pure path and asset functions,
 * through single look-ups in a world, to whole compilations by an engine the tests share. The
 * look-up tests need no engine: they compare the returned bytes and the logged reason, since
 * several different failures yield the same substitute picture. The compiling tests first write
 * the fixture package into a temporary cache, then check both the result and what was logged or
 * reported on the way.
 */
#include "vantle_typst/world.hpp"

#include "world/assets.hpp"

#include "fixture_package.hpp"
#include "log_capture.hpp"
#include "shared_engine.hpp"
#include "support/temp_dir.hpp"
#include "vantle_typst/images.hpp"
#include "vantle_typst/pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vantle_typst;
using vantle_typst::testing::LogCapture;
using vantle_typst::testing::shared_engine;
using vantle_typst::testing::write_fixture_package;
namespace fs = std::filesystem;

namespace {

std::string_view detail_png() { return vantle_typst::world::detail::MISSING_IMAGE_PNG; }

// Dereferences the result unchecked, so the URL must name a built-in asset. This picture is SVG
// text, while `detail_png` gives the PNG substitute; the look-up cases below depend on which of
// the two comes back.
std::string_view missing_picture() { return *world::resolve_embedded_asset(images::MISSING_IMAGE_URL); }

}  // namespace

TEST(TypstWorld, BuiltInAssets) {
    EXPECT_EQ(missing_picture().size(), 10578u);
    const auto checked = world::resolve_embedded_asset(world::CHECK_BOX_URL);
    const auto blank = world::resolve_embedded_asset(world::CHECK_BOX_BLANK_URL);
    // Stops the test here if either icon is absent, because the lines below dereference both.
    ASSERT_TRUE(checked && blank);
    EXPECT_EQ(checked->size(), 316u);
    EXPECT_EQ(blank->size(), 255u);
    EXPECT_NE(missing_picture().find("viewBox=\"0 0 400 260\""), std::string_view::npos);

    // The 404 picture is found with its scheme, whether the slashes are doubled or collapsed, but
    // not by its bare file name. The check-box icons are found under unrelated directories, yet a
    // directory called "outline-blank" before the plain icon's name yields nothing.
    struct Case {
        std::string_view path;
        std::optional<std::string_view> bytes;
    } cases[] = {
        {"/vantle://assets/pdf_img_404.svg", missing_picture()},
        {"vantle:/assets/pdf_img_404.svg", missing_picture()},
        {"x/ic--outline-check-box.svg", *checked},
        {"any/where/ic--outline-check-box-outline-blank.svg", *blank},
        {"outline-blank/ic--outline-check-box.svg", std::nullopt},
        {"vantle:/assets/other.svg", std::nullopt},
        {"pdf_img_404.svg", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(world::resolve_embedded_asset(c.path), c.bytes) << c.path;
}

TEST(TypstWorld, PathsInTheEnginesForm) {
    // Paths are normalised segment by segment: in "./a//b/../c.png" the dot and the empty segment
    // vanish and ".." cancels "b", leaving "a/c.png". In "a/../../x.png" the second ".." would
    // climb above the root, so there is no path. A scheme's double slash collapses too, which is
    // why later cases write "brivo:/assets".
    struct Case {
        std::string_view written;
        std::optional<std::string> path;
    } cases[] = {
        {"images/a.png", "images/a.png"}, {"/data/a.png", "data/a.png"},
        {"./a//b/../c.png", "a/c.png"},   {"brivo://assets/x.png", "brivo:/assets/x.png"},
        {"remote:/123", "remote:/123"},   {"../x.png", std::nullopt},
        {"a/../../x.png", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(world::virtual_path(c.written), c.path) << c.written;

    const std::string source =
        "#image(\"a.png\", width: 50%)\n#figure(image( \"/b/\\\"q\\\".png\"))\n#myimage(\"no.png\")\n"
        "#image(\"../up.png\")\n#image(\"\\u{e9}.png\")\n#image(path)\n";
    EXPECT_EQ(world::image_paths(source), (std::vector<std::string>{"a.png", "b/\"q\".png", "\xC3\xA9.png"}));
}

TEST(TypstWorld, PdfLookupOutcomes) {
    test_support::TempDir cache, work, outside;
    cache.write("pdf_images/123.png", "remote png");
    // Uploads sit in directories named after the first and second character pairs of the file
    // name, here 01 and 23.
    work.write("uploads/01/23/0123456789ab.png", "upload png");
    work.write("data/a.png", "data png");
    outside.write("secret.png", "secret");
    // The link lies inside the work directory but its target does not; looking it up must give the
    // substitute, not the target's bytes.
    fs::create_symlink(outside.path() / "secret.png", work.path() / "link.png");
    // 123 has both an extension and a cached file, 77 has an extension but no file, and 456, used
    // below, is not in the map, so each stage of the remote look-up fails separately.
    const images::ImageExtensions exts{{123, ".png"}, {77, ".jpg"}};
    const auto with_work = world::ConfigurableWorld::for_pdf(cache.path(), work.path(), "", {}, exts);
    const auto without_work = world::ConfigurableWorld::for_pdf(cache.path(), std::nullopt, "", {}, exts);
    const std::string missing(missing_picture()), missing_png(detail_png());

    // A leading plus is accepted in a remote hash ("+123" is 123), but a minus, letters or nothing
    // are not. Failed ".png" paths get the PNG substitute, whereas failed remote paths, which
    // carry no extension, and "chapter.typ" get the SVG. The logged map is in ascending key order.
    struct Case {
        const world::ConfigurableWorld& world;
        std::string_view path;
        std::string bytes;
        std::string_view log;
    } cases[] = {
        {with_work, "remote:/123", "remote png", "outcome=remote_cache_hit"},
        {with_work, "remote:/+123", "remote png", "hash=123 mapped_ext=.png"},
        {with_work, "remote:/-5", missing, "reason=invalid_remote_hash"},
        {with_work, "remote:/abc", missing, "reason=invalid_remote_hash"},
        {with_work, "remote:/", missing, "reason=invalid_remote_hash"},
        {with_work, "remote:/456", missing, "hash=456 reason=ext_not_in_map map={77: \".jpg\", 123: \".png\"}"},
        {with_work, "remote:/77", missing, "hash=77 mapped_ext=.jpg reason=file_missing"},
        {with_work, "brivo:/assets/0123456789ab.png", "upload png", "outcome=brivo_asset_hit"},
        {with_work, "brivo:/assets/fedcba987654.png", missing_png, "reason=resolve_path_failed"},
        {without_work, "brivo:/assets/0123456789ab.png", missing_png, "reason=no_work_dir"},
        {with_work, "data/a.png", "data png", "outcome=work_dir_hit"},
        {without_work, "data/a.png", missing_png, "reason=unresolved"},
        {with_work, "chapter.typ", missing, "reason=unresolved"},
        {with_work, "pics/gone.png", missing_png, "head=89504E47 reason=unresolved"},
        {with_work, "link.png", missing_png, "reason=unresolved"},
        {with_work, "x/ic--outline-check-box.svg", std::string(*world::resolve_embedded_asset(world::CHECK_BOX_URL)),
         "outcome=embedded_asset"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so a line logged by an earlier look-up cannot satisfy this
        // one.
        LogCapture logs;
        EXPECT_EQ(c.world.file(c.path), c.bytes) << c.path;
        EXPECT_TRUE(logs.has(c.log)) << c.path << ": " << (logs.lines().empty() ? "" : logs.lines().back());
    }
}

TEST(TypstWorld, PdfCompilationReadsWhatTheImagesName) {
    SKIP_WITHOUT_TYPST_WORKER();
    test_support::TempDir cache, work;
    write_fixture_package(cache);
    work.write("pics/a.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
    // The path is built at run time, so only the engine's report of the missing file finds it.
    const std::string source =
        "#import \"@preview/mitex:0.2.7\": mitex-scope\n"
        "#image(\"pics/a.svg\")\n#image(\"brivo://assets/0123456789ab.png\")\n#image(\"remote:/9\")\n"
        "#let name = \"pics/\" + \"a.svg\"\n#image(\"/\" + name)\n#image(\"gone.svg\")\n#image(\"gone.png\")\n"
        "#image(\"gone.JPG\")\n#image(\"gone.gif\")\n#image(\"gone.webp\")\n";
    // With an empty extension map "remote:/9" cannot be resolved, and the brivo asset and the
    // "gone" files do not exist; the document must compile all the same.
    const auto world = world::ConfigurableWorld::for_pdf(cache.path(), work.path(), source, {}, {});
    LogCapture logs;
    auto out = world.compile(shared_engine());
    // Two levels of failure: no value means the compilation could not be carried out, while
    // `compiled` tells whether the source itself was accepted.
    ASSERT_TRUE(out.has_value()) << out.error().display_chain();
    EXPECT_TRUE(out->compiled) << (out->errors.empty() ? "" : out->errors[0].message);
    EXPECT_TRUE(logs.has("typst_path=pics/a.svg"));
    // The trailing space ends the match at the full file name, so a longer path cannot pass for
    // it.
    for (std::string_view name : {"gone.svg", "gone.png", "gone.JPG", "gone.gif", "gone.webp"})
        EXPECT_TRUE(logs.has("typst_path=" + std::string(name) + " ")) << name;
}

TEST(TypstWorld, FormulaWorldHasNoOutsideFiles) {
    SKIP_WITHOUT_TYPST_WORKER();
    test_support::TempDir cache;
    write_fixture_package(cache);
    const world::SimpleWorld built_in(cache.path(), "#image(\"x/ic--outline-check-box.svg\")\n");
    auto ok = built_in.compile(shared_engine(), engine::OutputFormat::Svg, 2.0f, std::nullopt);
    ASSERT_TRUE(ok.has_value()) << ok.error().display_chain();
    EXPECT_TRUE(ok->compiled);

    // Unlike the PDF world, this one puts no substitute in place of a missing image, so
    // compilation fails and names the file.
    const world::SimpleWorld outside(cache.path(), "#image(\"a.png\")\n#include \"b.typ\"\n");
    auto failed = outside.compile(shared_engine(), engine::OutputFormat::Svg, 2.0f, std::nullopt);
    ASSERT_TRUE(failed.has_value()) << failed.error().display_chain();
    ASSERT_FALSE(failed->compiled);
    EXPECT_EQ(failed->errors.at(0).missing_file, "a.png");
}

TEST(TypstPdfCompile, ErrorsAndTheCreator) {
    SKIP_WITHOUT_TYPST_WORKER();
    test_support::TempDir cache;
    write_fixture_package(cache);
    packages::RegistrySettings offline;
    // A loopback registry keeps the test off the public one: packages must come from the cache
    // directory.
    offline.base = "http://127.0.0.1:9";

    auto pdf = pdf::compile_markdown_typst_to_pdf(shared_engine(), "= Title\n\nText.\n", cache.path(), std::nullopt, {},
                                                  {}, std::nullopt, offline);
    ASSERT_TRUE(pdf.has_value()) << pdf.error().display_chain();
    EXPECT_TRUE(pdf->starts_with("%PDF-"));
    EXPECT_NE(pdf->find("https://vnt.app"), std::string::npos);
    // Typst's own name and version must not appear as the document's creator.
    EXPECT_EQ(pdf->find("Typst 0."), std::string::npos);

    LogCapture logs;
    // The unclosed parenthesis is a source error, which this function returns as its error instead
    // of a `compiled` flag. The side path given here must appear in the log.
    auto failed = pdf::compile_markdown_typst_to_pdf(shared_engine(), "#let x = (\n", cache.path(), std::nullopt, {},
                                                     {}, fs::path("/tmp/side.typ"), offline);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message().starts_with("Typst compilation error: ")) << failed.error().message();
    EXPECT_TRUE(logs.has("vantle_typst::diag: Generated Typst source: /tmp/side.typ"));

    // The text "x" imports nothing, yet the mitex package is still required, so an empty cache
    // ends in a failed download.
    test_support::TempDir empty;
    auto no_package = pdf::compile_markdown_typst_to_pdf(shared_engine(), "x", empty.path(), std::nullopt, {}, {},
                                                         std::nullopt, offline);
    ASSERT_FALSE(no_package.has_value());
    EXPECT_TRUE(no_package.error().message().starts_with("mitex package: failed to download typst package from "))
        << no_package.error().message();
}
