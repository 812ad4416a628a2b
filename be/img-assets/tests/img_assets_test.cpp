/*
 * Runs the three functions of the image release against temporary folders. The normalize and scan
 * tests build small trees of their own; the dist tests share a fixture with a source, an image and
 * an output folder, and look at what the release left in the output.
 */
#include "img_assets/img_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/json/reader.hpp"
#include "quillo_utils/sha256_file.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::set<std::string> sorted(const std::unordered_set<std::string>& set) { return {set.begin(), set.end()}; }

// Lists files relative to the root in sorted order; folders are left out, so empty ones go
// unnoticed.
std::vector<std::string> files_below(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            out.push_back(fs::relative(entry.path(), root).string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ImgAssetsNormalize, CanonicalWithoutTrailingSlash) {
    test_support::TempDir dir;
    dir.mkdir("real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    EXPECT_EQ(img_assets::normalize_path_no_tail(dir.str() + "/link///"), dir.str() + "/real");
    EXPECT_EQ(img_assets::normalize_path_no_tail("/"), "");
    auto missing = img_assets::normalize_path_no_tail(dir.str() + "/nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display_chain(),
              "img-assets: invalid path: " + dir.str() + "/nope: No such file or directory (os error 2)");
}

TEST(ImgAssetsScan, WhichFilesAndWhichReferences) {
    test_support::TempDir dir;
    // Shared by the files below to show that duplicates merge; each file also names an image after
    // itself, so a file left unscanned shows up by name in the comparison.
    const std::string a = "'@/a.png'";
    for (const char* name :
         {"t.html", "t.vue", "t.js", "t.ts", "t.json", "t.toml", "t.yaml", "t.md", "t.csv", ".hidden/deep/x.md"}) {
        dir.write(name, a + " \"@/" + std::string(name) + ".svg\"");
    }
    for (const char* name : {"t.css", "t.htm", "t.yml", "t.jsx", "t.tsx", "node_modules/m.md", ".git/g.md",
                             ".github/w.yaml", ".svn/s.md", "target/debug/d.md", "target/release/r.md"}) {
        dir.write(name, "'@/never-" + std::string(name) + ".png'");
    }
    // Two of these give nothing: caps.PNG, because the extension is matched in lower case, and
    // query.png?x=1, because no quote follows the extension. mixed.jpg opens and closes with
    // different quotes, and one.gif and two.jpeg touch without a gap.
    dir.write("cases.md",
              "\"@/mixed.jpg' '@/caps.PNG' '@/query.png?x=1' \"@/multi\nline.webp\" '@/one.gif''@/two.jpeg'");
    auto found = img_assets::scan_image_reference(dir.str());
    ASSERT_TRUE(found) << found.error().display_chain();
    std::set<std::string> want = {"a.png", "mixed.jpg", "multi\nline.webp", "one.gif", "two.jpeg"};
    for (const char* name :
         {"t.html", "t.vue", "t.js", "t.ts", "t.json", "t.toml", "t.yaml", "t.md", "t.csv", ".hidden/deep/x.md"}) {
        want.insert(std::string(name) + ".svg");
    }
    EXPECT_EQ(sorted(*found), want);
}

TEST(ImgAssetsScan, UnreadableSourcesFailTheScan) {
    // The byte \xe9 followed by a space is not valid UTF-8, and folder.md is a directory whose
    // name fits the *.md pattern; both end in the same outer message.
    struct Case {
        const char* name;
        bool folder;
        const char* content;
    } cases[] = {{"latin.md", false, "caf\xe9 '@/a.png'"}, {"folder.md", true, ""}};
    for (const Case& c : cases) {
        test_support::TempDir dir;
        c.folder ? (void)dir.mkdir(c.name) : (void)dir.write(c.name, c.content);
        auto found = img_assets::scan_image_reference(dir.str());
        ASSERT_FALSE(found) << c.name;
        EXPECT_EQ(found.error().message(), "read text file for scaning image failed") << c.name;
    }
}

// One image is referenced twice in page.html and another once in other.md. Of the files in
// images/, the five that start with "logo." and end in "png" belong to logo.png; logox.png and
// other.png must stay behind.
class ImgAssetsDist : public testing::Test {
protected:
    void SetUp() override {
        src.write("page.html", "<img src=\"@/images/logo.png\"> <img src='@/images/logo.png'>");
        src.write("other.md", "![x](\"@/icons/a[1].svg\")");
        for (const char* name :
             {"logo.png", "logo.en.png", "logo.zh_CN.png", "logo.old.png", "logo.apng", "logox.png", "other.png"}) {
            img.write(std::string("images/") + name, std::string("bytes of ") + name);
        }
        img.write("icons/a[1].svg", "<svg/>");
    }
    base::Result<void> run() { return img_assets::dist(src.str(), img.str() + "/", out.str()); }
    // Works out the expected name from the image as it is now: for images/logo.png, the first
    // eight digest digits go between images/logo and .png. Call it before changing the image to
    // get the old name.
    std::string released(const std::string& key) {
        const std::string digest = *quillo_utils::sha256_file(img.path() / key);
        const std::size_t dot = key.rfind('.');
        return key.substr(0, dot) + "." + digest.substr(0, 8) + key.substr(dot);
    }
    base::json::Object manifest() {
        auto parsed = base::json::parse(out.read("img-manifest.json"));
        // A manifest that is not a JSON object is returned as an empty one, so the comparison
        // fails rather than the access.
        return parsed && parsed->is_object() ? parsed->as_object() : base::json::Object{};
    }
    test_support::TempDir src{"img-src"}, img{"img-img"}, out{"img-dist"};
};

TEST_F(ImgAssetsDist, ReleasesReferencesWithVariantsUnderHashedNames) {
    // The message is evaluated just on failure, by running the release a second time.
    ASSERT_TRUE(run()) << run().error().display_chain();
    base::json::Object want;
    for (const char* key : {"images/logo.png", "images/logo.en.png", "images/logo.zh_CN.png", "images/logo.old.png",
                            "images/logo.apng", "icons/a[1].svg"}) {
        want[key] = released(key);
    }
    EXPECT_EQ(manifest(), want);
    std::vector<std::string> copies;
    for (const auto& [key, name] : want) {
        copies.push_back(name.as_string());
        EXPECT_EQ(out.read(name.as_string()), img.read(key));
    }
    copies.push_back("img-manifest.json");
    std::sort(copies.begin(), copies.end());
    // Comparing the full listing also proves that no staging file and no unrelated image was left
    // in the output.
    EXPECT_EQ(files_below(out.path()), copies);
    const std::string text = out.read("img-manifest.json");
    EXPECT_TRUE(text.starts_with("{\n  \"")) << text;
    EXPECT_NE(text.back(), '\n');
}

TEST_F(ImgAssetsDist, SecondRunCopiesNothingAndAChangedImageAddsACopy) {
    ASSERT_TRUE(run());
    const std::string logo = released("images/logo.png");
    const auto first_write = fs::last_write_time(out.path() / logo);
    const auto first_manifest = manifest();
    ASSERT_TRUE(run());
    // An unchanged write time shows that the second run did not write the copy again.
    EXPECT_EQ(fs::last_write_time(out.path() / logo), first_write);
    EXPECT_EQ(manifest(), first_manifest);

    img.write("images/logo.png", "new bytes");
    ASSERT_TRUE(run());
    EXPECT_EQ(manifest()["images/logo.png"].as_string(), released("images/logo.png"));
    // Old copies are not removed; the manifest alone moves to the new name.
    EXPECT_TRUE(fs::exists(out.path() / logo));
    EXPECT_TRUE(fs::exists(out.path() / released("images/logo.png")));
}

TEST_F(ImgAssetsDist, NoReferencesKeepsAnOldManifest) {
    out.write("img-manifest.json", "{\"old\": \"x\"}");
    fs::remove(src.path() / "page.html");
    fs::remove(src.path() / "other.md");
    src.write("page.html", "no images here");
    ASSERT_TRUE(run());
    EXPECT_EQ(out.read("img-manifest.json"), "{\"old\": \"x\"}");
}

TEST_F(ImgAssetsDist, RefusalsCopyNothing) {
    // The scanner takes text as written, so the two backslashes in the source file appear as two
    // in the message. In '@//etc/x.png' the reference begins after "@/" and is therefore the
    // absolute /etc/x.png.
    struct Case {
        const char* source;
        std::string message;
    } cases[] = {
        {"'@/../outside.png'", "invalid image reference: ../outside.png"},
        {"'@/images/../../x.png'", "invalid image reference: images/../../x.png"},
        {"'@//etc/x.png'", "invalid image reference: /etc/x.png"},
        {"'@/images\\\\logo.png'", "invalid image reference: images\\\\logo.png"},
        {"'@/images/missing.png'", "not found file " + img.str() + "/images/missing.png"},
    };
    for (const Case& c : cases) {
        test_support::TempDir scan{"img-scan"};
        scan.write("page.html", c.source);
        test_support::TempDir empty_dist{"img-out"};
        auto done = img_assets::dist(scan.str(), img.str(), empty_dist.str());
        ASSERT_FALSE(done) << c.source;
        EXPECT_EQ(done.error().message(), c.message) << c.source;
        EXPECT_TRUE(files_below(empty_dist.path()).empty()) << c.source;
    }
    // dist does not create its output folder, though it creates folders below it.
    auto no_dist = img_assets::dist(src.str(), img.str(), out.str() + "/missing");
    ASSERT_FALSE(no_dist);
    EXPECT_EQ(no_dist.error().message(), "img-assets: invalid path: " + out.str() + "/missing");
}

TEST_F(ImgAssetsDist, AnExistingTargetIsLeftAsItIs) {
    const std::string logo = released("images/logo.png");
    // The content does not match the digest in the name, which shows that the name alone decides
    // whether a copy is made.
    out.write(logo, "kept");
    ASSERT_TRUE(run());
    EXPECT_EQ(out.read(logo), "kept");
}

}  // namespace
