/*
 * Checks the template functions that turn asset and image names into tags and URLs, using
 * manifests written to a temporary folder. The manifests have to be on disk before load runs,
 * because load reads them into a SharedContext and hands that one context to the three functions
 * it registers. Tests then render templates and compare the whole output, where a failure shows up
 * as text starting with "ERR: ". Broken manifests surface earlier, as the error load returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/embed/embed.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"
#include "tpls/shared_context.hpp"
#include "tpls/vexa/asset_functions.hpp"

namespace {

using tpls::shared_context::SharedContext;
using tpls_test::render;

// The second key is the first with ".en" before the extension, which lets the cases below tell a
// language hit (en) from a fallback to the plain image (fr).
const std::string image_manifest =
    R"({"images/logo.png":"images/logo.1a2b3c4d.png","images/logo.en.png":"images/logo.en.9f9f9f9f.png"})";
// The js list mixes relative, rooted, http, https, ftp and empty paths so that one render covers
// how each is prefixed. The stray "other" key must not make the load fail.
const std::string native_manifest =
    R"({"entrypoints":{"main":{"assets":{"js":["a.js","/b.js","http://x/c.js","https://y/d.js","ftp://z/e.js",""],"css":["m.css"]}}},"other":1})";
const std::string vite_manifest =
    R"({"src/main.ts":{"file":"assets/main.4f2a.js","isEntry":true,"css":["assets/main.9b1c.css"],"imports":["_dep"]},"_dep":{"file":"assets/dep.js"}})";

// Keeps the context next to the engine so tests can inspect the parsed manifests that the
// registered functions work from.
struct Loaded {
    std::shared_ptr<SharedContext> context;
    ::vexa::Vexa engine;
};

base::Result<Loaded> load(const test_support::TempDir& dir, std::string prefix = "/") {
    auto context = std::make_shared<SharedContext>();
    context->custom.assets_prefix = std::move(prefix);
    // A manifest error leaves here unchanged, before an engine is built, so BrokenManifests can
    // compare its full chain.
    if (auto ok = context->update_assets(base::embed::Folder(dir.str())); !ok) return std::unexpected(ok.error());
    Loaded out{context, {}};
    out.engine.register_function("asset", std::make_shared<tpls::vexa::FuncAssets>(context));
    out.engine.register_function("assets_prefix", std::make_shared<tpls::vexa::FuncAssetsPrefix>(context));
    out.engine.register_function("imgsrc", std::make_shared<tpls::vexa::FuncImgSrc>(context));
    return out;
}

TEST(ToolkitAssets, NativeManifestTagsAndImages) {
    test_support::TempDir dir;
    dir.write("img-manifest.json", image_manifest);
    dir.write("assets-manifest.json", native_manifest);
    auto loaded = load(dir);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display_chain();
    auto& e = loaded->engine;
    // With prefix "/", "a.js" becomes "/a.js" while "/b.js" gains no second slash. Only http and
    // https count as absolute here: the ftp entry is prefixed like a relative path, and the empty
    // entry yields just "/".
    EXPECT_EQ(
        render(e, "{{ asset(section='main', type='js') }}"),
        R"(<script src="/a.js"></script><script src="/b.js"></script><script src="http://x/c.js"></script>)"
        R"(<script src="https://y/d.js"></script><script src="/ftp://z/e.js"></script><script src="/"></script>)");
    EXPECT_EQ(render(e, "{{ asset(section='main', type='css', cdn='https://cdn') }}"),
              R"(<link rel="stylesheet" href="https://cdnm.css"></link>)");
    // An empty cdn and a null one both fall back to the context's prefix.
    EXPECT_EQ(render(e, "{{ asset(section='main', type='css', cdn='') }}{{ asset(section='main', type='css', cdn=n) }}",
                     R"({"n":null})"),
              R"(<link rel="stylesheet" href="/m.css"></link><link rel="stylesheet" href="/m.css"></link>)");
    struct Case {
        std::string tpl, context, want;
    };
    // The first row is wrong in both arguments and reports the section, so the section is looked
    // up before the type is judged. A numeric cdn is an error for asset, but assets_prefix and
    // imgsrc ignore it and use the prefix. The leading "@/" of an image name is dropped for the
    // lookup yet kept in the error text.
    const Case cases[] = {
        {"{{ asset(section='nope', type='bad') }}", "{}", "ERR: Function call 'asset' failed | not found assets: nope"},
        {"{{ asset(section='main', type='ts') }}", "{}",
         "ERR: Function call 'asset' failed | Matching variant not found"},
        {"{{ asset(section='main', type='js', cdn=5) }}", "{}",
         "ERR: Function call 'asset' failed | parse assets function arguments failed | cdn: invalid type: integer `5`, "
         "expected a string"},
        {"{{ asset(type='js') }}", "{}",
         "ERR: Function call 'asset' failed | parse assets function arguments failed | missing field `section`"},
        {"{{ assets_prefix() }}|{{ assets_prefix(cdn=3) }}|{{ assets_prefix(cdn='') }}|{{ assets_prefix(cdn='//c/') }}",
         "{}", "/|/|/|//c/"},
        {"{{ imgsrc(file='images/logo.png') }}", "{}", "/images/logo.1a2b3c4d.png"},
        {"{{ imgsrc(file='@/images/logo.png') }}", R"({"__lang":"en"})", "/images/logo.en.9f9f9f9f.png"},
        {"{{ imgsrc(file='images/logo.png') }}", R"({"__lang":"fr"})", "/images/logo.1a2b3c4d.png"},
        {"{{ imgsrc(file='images/logo.png', cdn=1) }}{{ imgsrc(file='images/logo.png', cdn='C/') }}", "{}",
         "/images/logo.1a2b3c4d.pngC/images/logo.1a2b3c4d.png"},
        {"{{ imgsrc(file='@/images/none.png') }}", "{}",
         "ERR: Function call 'imgsrc' failed | not found img asset: @/images/none.png"},
        {"{{ imgsrc(file=1) }}", "{}", "ERR: Function call 'imgsrc' failed | invalid parameter: file"},
        {"{{ imgsrc() }}", "{}", "ERR: Function call 'imgsrc' failed | invalid parameter: file"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(e, c.tpl, c.context), c.want) << c.tpl;
}

TEST(ToolkitAssets, BundlerManifestAndMissingFiles) {
    test_support::TempDir dir;
    dir.write("assets-manifest.json", vite_manifest);
    auto loaded = load(dir, "/p");
    ASSERT_TRUE(loaded.has_value());
    // A missing manifest file leaves its optional unset and does not fail the load.
    EXPECT_FALSE(loaded->context->img_manifest.has_value());
    // Of the two manifest records, "src/main.ts" with isEntry becomes an entry point and "_dep"
    // does not.
    EXPECT_EQ(loaded->context->assets_manifest->entrypoints.size(), 1u);
    auto& e = loaded->engine;
    // Prefix "/p" has no trailing slash, so it runs straight into "assets/...", giving
    // "/passets/...".
    EXPECT_EQ(
        render(e, "{{ asset(section='src/main.ts', type='js') }}{{ asset(section='src/main.ts', type='css') }}"),
        R"(<script src="/passets/main.4f2a.js"></script><link rel="stylesheet" href="/passets/main.9b1c.css"></link>)");
    EXPECT_EQ(render(e, "{{ imgsrc(file='a.png') }}"),
              "ERR: Function call 'imgsrc' failed | not found img asset: a.png");

    test_support::TempDir none;
    auto bare = load(none);
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->context->assets_manifest.has_value());
    // Without a manifest, asset gives the same error as for an unknown section.
    EXPECT_EQ(render(bare->engine, "{{ asset(section='x', type='js') }}"),
              "ERR: Function call 'asset' failed | not found assets: x");

    // An empty object is a present manifest with no entry points, unlike the absent file above.
    test_support::TempDir empty;
    empty.write("assets-manifest.json", "{}");
    auto empty_loaded = load(empty);
    ASSERT_TRUE(empty_loaded.has_value());
    EXPECT_TRUE(empty_loaded->context->assets_manifest->entrypoints.empty());
}

TEST(ToolkitAssets, BrokenManifests) {
    struct Case {
        std::string file, text, message;
    };
    // Columns are part of the contract: in the first row column 10 is the digit 1. The unknown
    // "ts" key makes the third manifest fall through to the bundler form, where "entrypoints" is
    // taken for a record and lacks `file`.
    const Case cases[] = {
        {"img-manifest.json", R"({"a.png":1})",
         "invalid img manifest format: a.png: invalid type: integer `1`, expected a string at line 1 column 10"},
        {"img-manifest.json", "[",
         "invalid img manifest format: invalid type: sequence, expected a map at line 1 column 0"},
        {"assets-manifest.json", R"({"entrypoints":{"m":{"assets":{"ts":[]}}}})",
         "invalid assets manifest format: entrypoints: missing field `file` at line 1 column 41"},
        {"assets-manifest.json", R"({"k":"x"})",
         R"(invalid assets manifest format: k: invalid type: string "x", expected struct ViteAssets at line 1 column 8)"},
    };
    for (const auto& c : cases) {
        // A fresh folder per row keeps an earlier broken manifest from failing a later one.
        test_support::TempDir dir;
        dir.write(c.file, c.text);
        auto loaded = load(dir);
        ASSERT_FALSE(loaded.has_value()) << c.text;
        EXPECT_EQ(loaded.error().display_chain(), c.message);
    }
}

}  // namespace
