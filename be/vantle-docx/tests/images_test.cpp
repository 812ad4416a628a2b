// Images and formula pictures: loading, sizing, re-encoding, and their failures.

#include "images.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <stb_image_write.h>
#include <webp/encode.h>

#include "base/http/test_server.hpp"
#include "base/image/image.hpp"
#include "math.hpp"
#include "md_ast/ast.hpp"
#include "support/export.hpp"
#include "support/temp_dir.hpp"

namespace {

using vantle_docx::images::ImageSizeHint;
using vantle_docx::images::PicSource;
using vantle_docx::images::try_load_pic;

// A picture of one even shade: every channel byte is 0x60, in rows without padding. The product
// starts as `size_t`, so it does not wrap at 32 bits.
base::image::Image grey(std::uint32_t w, std::uint32_t h, std::uint8_t channels = 3) {
    return {w, h, channels, std::string(std::size_t{w} * h * channels, '\x60')};
}

std::string png(std::uint32_t w, std::uint32_t h) { return *base::image::encode_png(grey(w, h)); }

// Write callback for stb, which may hand over the file in several pieces; `context` is the string
// that collects them.
void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string jpeg(std::uint32_t w, std::uint32_t h) {
    auto image = grey(w, h);
    std::string out;
    stbi_write_jpg_to_func(append, &out, static_cast<int>(w), static_cast<int>(h), 3, image.pixels.data(), 90);
    return out;
}

// The row stride is `w * 3` bytes, for three channels without padding. The encoder allocates the
// output itself, so the bytes are copied before `WebPFree` releases them.
std::string webp(std::uint32_t w, std::uint32_t h) {
    auto image = grey(w, h);
    uint8_t* data = nullptr;
    auto size = WebPEncodeRGB(reinterpret_cast<const uint8_t*>(image.pixels.data()), static_cast<int>(w),
                              static_cast<int>(h), static_cast<int>(w * 3), 80, &data);
    std::string out(reinterpret_cast<const char*>(data), size);
    WebPFree(data);
    return out;
}

// The letters "PNG" stand at offsets 1 to 3 of the signature, after one byte that is not text.
bool is_png(const std::string& bytes) { return bytes.size() > 8 && bytes.substr(1, 3) == "PNG"; }

TEST(DocxImages, SizesAndFormats) {
    test_support::TempDir dir;
    dir.write("big.png", png(1200, 800));
    dir.write("small.png", png(500, 300));
    dir.write("thin.png", png(561, 3));
    dir.write("photo.jpg", jpeg(40, 20));
    dir.write("pic.webp", webp(30, 10));
    dir.write("notes.txt", "not an image");
    dir.write("nested/a.png", png(10, 10));
    // Expected sizes keep the picture's shape within a width of 560. 1200x800 becomes 560 by
    // 373.3, so 373; 561x3 becomes 560 by 2.99, which rounds to 3 and is not cut to 2. A height
    // hint of 100 gives a width of 150. The hint 800x100 is scaled by 560/800 to 560x70, so two
    // given sides set the shape themselves. A width of 0 ends as 1x1, never as an empty picture.
    struct Case {
        std::string dest;
        std::optional<ImageSizeHint> hint;
        std::uint32_t w, h;
    } cases[] = {
        {"big.png", std::nullopt, 560, 373},
        {"big.png", ImageSizeHint{}, 560, 373},
        {"small.png", std::nullopt, 500, 300},
        {"thin.png", std::nullopt, 560, 3},
        {"big.png", ImageSizeHint{300, std::nullopt}, 300, 200},
        {"big.png", ImageSizeHint{std::nullopt, 100}, 150, 100},
        {"big.png", ImageSizeHint{800, 100}, 560, 70},
        {"big.png", ImageSizeHint{0, std::nullopt}, 1, 1},
        {"photo.jpg", std::nullopt, 40, 20},
        {"pic.webp", std::nullopt, 30, 10},
        {"./nested/../nested/a.png", std::nullopt, 10, 10},
        {(dir / "small.png").string(), std::nullopt, 500, 300},
    };
    PicSource source{dir.path(), true, std::nullopt, {}};
    for (const auto& c : cases) {
        auto pic = try_load_pic(c.dest, source, c.hint);
        ASSERT_TRUE(pic.has_value()) << c.dest << ": " << pic.error().text;
        EXPECT_EQ(pic->width, c.w) << c.dest;
        EXPECT_EQ(pic->height, c.h) << c.dest;
        // JPEG and WebP sources come out as PNG too.
        EXPECT_TRUE(is_png(*pic->png)) << c.dest;
    }
    auto text = try_load_pic("notes.txt", source, std::nullopt);
    ASSERT_FALSE(text.has_value());
    // `decode` tells a file that was read but is no image from one that could not be read, as with
    // the missing file below.
    EXPECT_TRUE(text.error().decode);
    EXPECT_EQ(text.error().text, "image::load_from_memory");
    auto missing = try_load_pic("gone.png", source, std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_FALSE(missing.error().decode);
    // The message names the path after it was joined to the base folder, not the destination as
    // the note spells it.
    EXPECT_EQ(missing.error().text, "read " + (dir / "gone.png").string());
}

TEST(DocxImages, RelativeToTheCurrentFolderWithoutBase) {
    test_support::TempDir dir;
    dir.write("here.png", png(4, 2));
    // The current folder belongs to the whole process, so it is put back before the first
    // assertion, which may leave the test early, and before the temporary folder goes away.
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto pic = try_load_pic("here.png", PicSource{}, std::nullopt);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->width, 4u);
}

TEST(DocxImages, ImageRootKeepsReadsInsideTheWorkspace) {
    test_support::TempDir dir;
    dir.write("ws/notes/in.png", png(5, 5));
    dir.write("outside.png", png(5, 5));
    // The link's own path lies inside the root and only its target lies outside, so a check of the
    // path's text alone would let it through.
    std::filesystem::create_symlink(dir / "outside.png", dir / "ws/notes/link.png");
    PicSource source{dir / "ws/notes", true, dir / "ws", {}};
    EXPECT_TRUE(try_load_pic("in.png", source, std::nullopt).has_value());
    EXPECT_TRUE(try_load_pic((dir / "ws/notes/in.png").string(), source, std::nullopt).has_value());
    // Three ways out of the root: parent steps, an absolute path and a link. Each must end as a
    // read failure.
    for (const std::string& dest :
         std::vector<std::string>{"../../outside.png", (dir / "outside.png").string(), "link.png"}) {
        auto pic = try_load_pic(dest, source, std::nullopt);
        ASSERT_FALSE(pic.has_value()) << dest;
        EXPECT_TRUE(pic.error().text.starts_with("read ")) << pic.error().text;
    }
    // With the root gone the same destination loads, which shows that the root, not the path, was
    // what refused it.
    source.image_root.reset();
    EXPECT_TRUE(try_load_pic("../../outside.png", source, std::nullopt).has_value());
}

TEST(DocxImages, RemoteImages) {
    // Declared ahead of the servers, whose handlers refer to it, so that it outlives them.
    auto image = png(1200, 800);
    auto server = base::http::TestServer::start([&](const base::http::Request& request) {
        base::http::TestReply reply;
        auto path = request.head.path();
        if (path == "/cat.png")
            reply.body = image;
        else if (path == "/huge")
            reply.body = std::string(33u * 1024 * 1024, 'x');
        else
            reply.status = 404;
        return reply;
    });
    ASSERT_TRUE(server.has_value());
    PicSource source;
    // The list takes host and port together, as the server's port is only known once it runs.
    // `allow_remote` is not set before the first load, so this also covers its default.
    source.allowed_hosts = {"127.0.0.1:" + std::to_string((*server)->port())};
    auto pic = try_load_pic((*server)->url("/cat.png"), source, std::nullopt);
    ASSERT_TRUE(pic.has_value()) << pic.error().text;
    EXPECT_EQ(pic->width, 560u);
    // Each text names the step that failed: the status line, a 33 MiB body that is more than the
    // loader takes, or the request itself. With remote images off, "Http:" and "HTTPS:" must be
    // recognised in any case; otherwise they would be looked up as local files.
    struct Case {
        std::string dest;
        bool allow;
        std::string text;
    } cases[] = {
        {(*server)->url("/nothing"), true, "http 404 Not Found"},
        {(*server)->url("/huge"), true, "body"},
        {"http://127.0.0.1:1/x.png", true, "request"},
        {"Http://127.0.0.1:1/x.png", false, "remote image disabled"},
        {"HTTPS://127.0.0.1:1/x.png", false, "remote image disabled"},
    };
    for (const auto& c : cases) {
        source.allow_remote = c.allow;
        auto failed = try_load_pic(c.dest, source, std::nullopt);
        ASSERT_FALSE(failed.has_value()) << c.dest;
        EXPECT_EQ(failed.error().text, c.text) << c.dest;
        EXPECT_FALSE(failed.error().decode);
    }
    // A redirect from an allowed host to one that is not allowed is refused before it connects.
    auto other = base::http::TestServer::start([&](const base::http::Request&) {
        return base::http::TestReply{.body = image};
    });
    ASSERT_TRUE(other.has_value());
    // Both servers share one address and differ only in port, so the refusal has to compare the
    // port as well.
    auto hop = base::http::TestServer::start([&](const base::http::Request&) {
        base::http::TestReply reply{.status = 302};
        reply.headers.set("Location", (*other)->url("/cat.png"));
        return reply;
    });
    ASSERT_TRUE(hop.has_value());
    source.allow_remote = true;
    source.allowed_hosts = {"127.0.0.1:" + std::to_string((*hop)->port())};
    auto redirected = try_load_pic((*hop)->url("/away"), source, std::nullopt);
    ASSERT_FALSE(redirected.has_value());
    EXPECT_EQ(redirected.error().text, "request");
    // The first server was asked once and the second never, so the redirect was read but not
    // followed.
    EXPECT_EQ((*hop)->requests().size(), 1u);
    EXPECT_TRUE((*other)->requests().empty());
}

// Local reads never block and stay bounded: only regular files of at most 64 MiB are read.
TEST(DocxImages, LocalReadsAreBounded) {
    test_support::TempDir dir;
    dir.write("ws/in.png", png(5, 5));
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo((dir / "ws/pipe.png").c_str(), 0600), 0);
    {
        std::ofstream big(dir / "ws/big.png", std::ios::binary);
        // Seeks to the last byte of 65 MiB and writes just that one, which gives a file over the
        // 64 MiB limit without writing it all. The block closes the stream, so the size is settled
        // before the load.
        big.seekp((65ll << 20) - 1);
        big.put('\0');
    }
    std::filesystem::create_directory(dir / "ws/folder.png");
    // `rooted` sets the image root to the base folder. /dev/zero then lies outside it and the
    // message ends after the path, while without a root it is opened far enough to be found not
    // regular.
    struct Case {
        std::string dest;
        bool rooted;
        std::string text;
    } cases[] = {
        {"pipe.png", true, "read " + (dir / "ws/pipe.png").string() + ": not a regular file"},
        {"pipe.png", false, "read " + (dir / "ws/pipe.png").string() + ": not a regular file"},
        {"/dev/zero", false, "read /dev/zero: not a regular file"},
        {"/dev/zero", true, "read /dev/zero"},
        {"big.png", true, "read " + (dir / "ws/big.png").string() + ": larger than 64 MiB"},
        {"folder.png", false, "read " + (dir / "ws/folder.png").string() + ": not a regular file"},
    };
    for (const auto& c : cases) {
        PicSource source{dir / "ws", true, std::nullopt, {}};
        if (c.rooted) source.image_root = dir / "ws";
        auto pic = try_load_pic(c.dest, source, std::nullopt);
        ASSERT_FALSE(pic.has_value()) << c.dest;
        EXPECT_EQ(pic.error().text, c.text) << c.dest;
    }
    // A regular file under the same root still loads, so the refusals above come from the files
    // and not from the setup.
    EXPECT_TRUE(try_load_pic("in.png", PicSource{dir / "ws", true, dir / "ws", {}}, std::nullopt).has_value());
}

// Each image is decoded once per export; the export's pixel budget turns later images into their
// text; headers that promise more than their bytes hold are not decoded.
TEST(DocxImages, BudgetOfOneExport) {
    test_support::TempDir dir;
    dir.write("a.png", png(100, 100));
    dir.write("b.png", png(100, 50));
    dir.write("c.png", png(10, 10));
    using namespace std::string_literals;
    // The `s` suffix keeps the literal's length; as a plain C string it would end at its first
    // zero byte.
    dir.write("header.jpg", "\xFF\xD8\xFF\xC0\x00\x0B\x08\x1F\x40\x1F\x40\x01\x01\x11\x00\xFF\xD9"s);
    vantle_docx::ast_prepare::DocxExportOptions options;
    options.image_base_dir = dir.path();
    std::string note;
    // Five spellings, each followed by the absolute path, make ten references to one file. One
    // media part and ten drawings show that images are shared by the file they lead to, not by
    // their spelling.
    for (const char* spelling : {"a.png", "./a.png", ".//a.png", "a.png", "././a.png"})
        note += "![a](" + std::string(spelling) + ")\n\n![a](" + (dir / "a.png").string() + ")\n\n";
    auto ten = docx_test::export_note(note, options);
    std::size_t media = 0;
    for (const auto& [name, bytes] : ten.files) media += name.starts_with("word/media/");
    EXPECT_EQ(media, 1u);
    EXPECT_EQ(docx_test::select(ten.xml("word/document.xml")->document_element(), "//w:drawing").size(), 10u);

    // Room for 10,100 pixels. `a` takes 10,000 and leaves 100; `b` needs 5,000 and becomes text;
    // `c` needs exactly the 100 left and still fits. The second `a` costs nothing, as it is
    // already decoded, which makes three drawings.
    options.max_image_pixels = 100 * 100 + 100;
    auto spent = docx_test::export_note("![a](a.png) ![b](b.png) ![c](c.png) ![a](a.png) ![h](header.jpg)\n", options);
    auto text = docx_test::text_of(spent.xml("word/document.xml")->document_element());
    EXPECT_NE(text.find("[image: b (b.png)]"), std::string::npos) << text;
    EXPECT_NE(text.find("[image: h (header.jpg)]"), std::string::npos) << text;
    EXPECT_EQ(text.find("(a.png)"), std::string::npos) << text;
    EXPECT_EQ(text.find("(c.png)"), std::string::npos) << text;
    EXPECT_EQ(docx_test::select(spent.xml("word/document.xml")->document_element(), "//w:drawing").size(), 3u);
}

// The picture is shown at half its pixel size, rounded down: 101x41 gives 50x20. A side of 1 would
// halve to 0 and is held at 1. The PNG bytes are kept as they came, not encoded again.
TEST(DocxImages, PicturesOfDoubledPngs) {
    auto bytes = png(101, 41);
    auto pic = vantle_docx::images::pic_from_2x_png(bytes);
    ASSERT_TRUE(pic.has_value());
    EXPECT_EQ(pic->width, 50u);
    EXPECT_EQ(pic->height, 20u);
    EXPECT_EQ(*pic->png, bytes);
    auto one = vantle_docx::images::pic_from_2x_png(png(1, 1));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->width, 1u);
    EXPECT_EQ(one->height, 1u);
    EXPECT_FALSE(vantle_docx::images::pic_from_2x_png("no png").has_value());
}

TEST(DocxImages, LatexOfMathNodes) {
    // Spaces just inside the `$$` are trimmed, while backticks inside `$` are part of the formula
    // and stay.
    struct Case {
        const char* note;
        const char* latex;
    } cases[] = {{"$x^2$\n", "x^2"}, {"$$ a+b $$\n", "a+b"}, {"a $`y`$ b\n", "`y`"}};
    for (const auto& c : cases) {
        auto ast = md_ast::ast::MdAst::new_with_options(c.note, md_parser::Options(0xffde));
        std::string latex = "(none)";
        // The walk visits a node on opening and again on closing; only the opening counts.
        // "(none)" is left standing when the note yields no math node.
        ast.tree.traverse(ast.tree.root(), [&](md_ast::ast::NodeId id, bool opening) {
            const auto& n = ast.tree[id];
            if (opening && (n.is(md_ast::ast::LeafKind::InlineMath) || n.is(md_ast::ast::LeafKind::DisplayMath)))
                latex = vantle_docx::math::math_latex(ast, id);
        });
        EXPECT_EQ(latex, c.latex) << c.note;
    }
}

TEST(DocxImages, PicturesInTheDocument) {
    test_support::TempDir dir;
    dir.write("cat.png", png(1200, 800));
    vantle_docx::ast_prepare::DocxExportOptions options;
    options.image_base_dir = dir.path();
    auto package = docx_test::export_note("![cat](cat.png)\n\n![again](cat.png){w=100}\n\n*![x](nope.png)*\n", options);
    auto doc = package.xml("word/document.xml");
    auto extents = docx_test::select(*doc, "//wp:extent");
    ASSERT_EQ(extents.size(), 2u);
    // Extents are in EMU, 914,400 to the inch; at 96 pixels an inch that is 9,525 a pixel, so 560
    // pixels give 5,334,000.
    EXPECT_EQ(extents[0].attribute("cx").as_ullong(), 560ull * 9525);
    EXPECT_EQ(extents[0].attribute("cy").as_ullong(), 373ull * 9525);
    EXPECT_EQ(extents[1].attribute("cx").as_ullong(), 100ull * 9525);
    // A set drops repeats, so two entries mean that each drawing has an id of its own, even though
    // both show the same file.
    std::set<std::string> ids;
    for (auto pr : docx_test::select(*doc, "//wp:docPr")) ids.insert(pr.attribute("id").value());
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(docx_test::text_of(doc->document_element()), "[image: x (nope.png)]");
    auto rels = package.xml("word/_rels/document.xml.rels");
    auto blip = doc->select_node("//a:blip").node();
    // Follows the picture as a reader would: the blip's `r:embed` names a relationship, whose
    // target is relative to the "word/" folder.
    auto rel = rels->select_node(("//*[@Id='" + std::string(blip.attribute("r:embed").value()) + "']").c_str()).node();
    EXPECT_TRUE(package.files.contains("word/" + std::string(rel.attribute("Target").value())));
    auto types = package.xml("[Content_Types].xml");
    EXPECT_TRUE(types->select_node("//*[@Extension='png']"));
}

}  // namespace
