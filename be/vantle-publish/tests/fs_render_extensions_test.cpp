/*
 * Checks the host object that a publish runtime installs in its engine, over a small work folder
 * on disk. Site creates that folder with its theme, assembles the runtime and hands out the
 * interfaces taken from the engine's slots, so a test adds just the files it needs. The path tests
 * mix good names with ones that climb out of their folder, and expect an empty result for the
 * latter. The last test drops the runtime while keeping the engine, to separate the calls that
 * need the runtime from those that do not.
 */
#include "fs_render_extensions/fs_render_extensions.hpp"

#include <gtest/gtest.h>

#include "base/image/image.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish_core/engine.hpp"

namespace fs_render_extensions_test {

using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish::serve::ServeArgs;
using vantle_publish_core::engine::PublishEngine;
namespace fs = std::filesystem;

// A work folder with a theme "t"; the runtime assembled over it.
struct Site {
    test_support::TempDir dir;
    ServeArgs args;
    std::shared_ptr<PublishRuntime> runtime;

    explicit Site(std::string base_prefix = "") {
        dir.mkdir("__vantle/theme/t/templates");
        args.work_dir = dir.str();
        args.theme = "t";
        args.base_prefix = std::move(base_prefix);
        auto made = PublishRuntime::from_filesystem(args);
        EXPECT_TRUE(made) << made.error().display_chain();
        // On failure runtime stays null. The accessors below dereference it unchecked, so each
        // test asserts on site.runtime before it calls them.
        if (made) runtime = *made;
    }
    const std::shared_ptr<PublishEngine>& engine() const { return runtime->engine(); }
    // Dereferences the slot without a test, so it relies on the runtime having filled it, which
    // InstalledInAllThreeSlots verifies.
    std::shared_ptr<vantle_publish_core::engine::RenderExtensions> extensions() const {
        return *engine()->extensions();
    }
    std::shared_ptr<vantle_publish_core::engine::DcardHost> dcard() const { return *engine()->dcard_host(); }
    fs::path tpls() const { return dir / "__vantle/theme/t/templates"; }
    fs::path assets() const { return fs::path(extensions()->dist_paths()->assets_dist_dir); }
};

TEST(FsRenderExtensions, InstalledInAllThreeSlots) {
    Site site;
    ASSERT_TRUE(site.runtime);
    auto extensions = site.engine()->extensions();
    auto dcard = site.engine()->dcard_host();
    auto js = site.engine()->js_media_host();
    ASSERT_TRUE(extensions && dcard && js);
    // The slots hold pointers to different interfaces, whose addresses can differ even within one
    // object. dynamic_cast to void* gives the address of the complete object, so equality proves
    // that a single host serves all three.
    EXPECT_EQ(dynamic_cast<void*>(extensions->get()), dynamic_cast<void*>(dcard->get()));
    EXPECT_EQ(dynamic_cast<void*>(extensions->get()), dynamic_cast<void*>(js->get()));
    EXPECT_TRUE((*extensions)->env_is_preview());
    const auto paths = (*extensions)->dist_paths();
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->content_posts_dir, site.dir.str());
    EXPECT_EQ(paths->dist_dir, site.dir.str() + "/__vantle/dist");
    EXPECT_EQ(paths->assets_dist_dir, site.dir.str() + "/__vantle/dist/assets");
    EXPECT_EQ(paths->cdn_prefix, "/");
}

TEST(FsRenderExtensions, StaticAssetPaths) {
    struct Case {
        std::string request;
        bool found;
    };
    // Slashes around the configured prefix must make no difference, so both spellings run through
    // the same table.
    for (std::string prefix : {"blog", "/blog/"}) {
        Site site(prefix);
        ASSERT_TRUE(site.runtime);
        const fs::path assets = site.assets();
        fs::create_directories(assets / "dir");
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the first lookup.
        std::ofstream(assets / "app.css") << "a{}";
        // This file really exists beside the assets folder. A lookup that followed the parent step
        // would find it, so the refusal below is not just a missing file.
        std::ofstream(assets.parent_path() / "secret.txt") << "secret";
        // The prefix and the leading slash are optional, but the assets segment is required:
        // /blog/assets/app.css and assets/app.css both lead to app.css, while a bare app.css is
        // refused. A doubled slash is tolerated, and a folder is not an asset.
        const Case cases[] = {
            {"/blog/assets/app.css", true}, {"/assets/app.css", true},      {"assets/app.css", true},
            {"/blog/other/app.css", false}, {"/assets/dir", false},         {"/assets/../secret.txt", false},
            {"/assets/missing.css", false}, {"/assets//app.css", true},     {"app.css", false},
        };
        for (const auto& c : cases) {
            const auto path = site.extensions()->static_asset_path(c.request);
            EXPECT_EQ(path.has_value(), c.found) << prefix << " " << c.request;
            if (c.found && path) {
                EXPECT_EQ(*path, (assets / "app.css").string()) << c.request;
            }
        }
    }
    // A prefix of a single slash behaves like no prefix at all.
    Site root("/");
    ASSERT_TRUE(root.runtime);
    fs::create_directories(root.assets());
    std::ofstream(root.assets() / "app.css") << "a{}";
    EXPECT_EQ(root.extensions()->static_asset_path("/assets/app.css"), (root.assets() / "app.css").string());
}

TEST(FsRenderExtensions, ExtendPages) {
    Site site;
    ASSERT_TRUE(site.runtime);
    site.dir.write("__vantle/extend/pages/about.html", "<p>about</p>");
    // Placed one level above the pages folder, so that the request with a parent step names a file
    // that exists.
    site.dir.write("__vantle/extend/secret.txt", "secret");
    site.dir.mkdir("__vantle/extend/pages/folder");
    const auto ext = site.extensions();
    EXPECT_EQ(ext->read_extend_page("/about.html"), "<p>about</p>");
    EXPECT_EQ(ext->read_extend_page("about.html"), "<p>about</p>");
    EXPECT_EQ(ext->read_extend_page("/missing.html"), std::nullopt);
    EXPECT_EQ(ext->read_extend_page("/../secret.txt"), std::nullopt);
    // An existing folder gives an empty result, just like a missing page.
    EXPECT_EQ(ext->read_extend_page("/folder"), std::nullopt);
}

TEST(FsRenderExtensions, TemplateAndManifestPathsStayInTheirFolders) {
    Site site;
    ASSERT_TRUE(site.runtime);
    const auto ext = site.extensions();
    // This image is never created: resolving a template asset only builds and checks the path, and
    // whether the file exists is left to the caller.
    const std::string expected = (site.tpls() / "img/a.png").string();
    EXPECT_EQ(ext->resolve_tpl_asset_path("/img/a.png"), expected);
    EXPECT_EQ(ext->resolve_tpl_asset_path("img/a.png"), expected);
    // Parent steps are counted along the whole path. In /img/../../x the first one cancels img and
    // the second leaves the templates folder.
    for (const char* outside : {"../vantle.yaml", "/img/../../x", "img/../../../etc/passwd"}) {
        EXPECT_EQ(ext->resolve_tpl_asset_path(outside), std::nullopt) << outside;
        EXPECT_EQ(site.dcard()->resolve_dcard_manifest_path(outside), std::nullopt) << outside;
    }
    // Manifests that do not exist are refused as well, so the loop above cannot tell the two
    // reasons apart. Here the file exists just outside the templates folder, and only its location
    // can cause the refusal.
    site.dir.write("__vantle/theme/t/vantle.dcard.yaml", "js: [a.js]");
    EXPECT_EQ(site.dcard()->resolve_dcard_manifest_path("../vantle.dcard.yaml"), std::nullopt);
}

TEST(FsRenderExtensions, ExtendManifestHidesTheThemeOne) {
    Site site;
    ASSERT_TRUE(site.runtime);
    // The chart manifest lies in both folders and pie only in the theme. The answers below thus
    // show the order of lookup: the extend folder first, then the theme's templates.
    site.dir.write("__vantle/theme/t/templates/chart.dcard.yaml", "js: [theme.js]");
    site.dir.write("__vantle/theme/t/templates/pie.dcard.yaml", "js: [pie.js]");
    site.dir.write("__vantle/extend/dcard/chart.dcard.yaml", "js: [extend.js]");
    const auto dcard = site.dcard();
    EXPECT_EQ(dcard->resolve_dcard_manifest_path("chart.dcard.yaml"),
              (site.dir / "__vantle/extend/dcard/chart.dcard.yaml").string());
    EXPECT_EQ(dcard->resolve_dcard_manifest_path("pie.dcard.yaml"), (site.tpls() / "pie.dcard.yaml").string());
    EXPECT_EQ(dcard->resolve_dcard_manifest_path("none.dcard.yaml"), std::nullopt);
}

TEST(FsRenderExtensions, DcardAssetsSync) {
    Site site;
    ASSERT_TRUE(site.runtime);
    const auto dcard = site.dcard();
    // A missing source folder is a success without effect, so a card that has no assets needs no
    // special handling and gets no empty target folder.
    ASSERT_TRUE(dcard->sync_dcard_assets((site.dir / "missing/assets").string(), "dcard-missing"));
    EXPECT_FALSE(fs::exists(site.assets() / "dcard-missing"));

    site.dir.write("cards/chart/assets/chart.js", "draw()");
    ASSERT_TRUE(dcard->sync_dcard_assets((site.dir / "cards/chart/assets").string(), "dcard-chart"));
    EXPECT_EQ(test_support::TempDir::slurp(site.assets() / "dcard-chart/chart.js"), "draw()");

    // Null means that no set was recorded yet, which differs from a recorded set that is empty.
    EXPECT_EQ(dcard->disted_dcard_manifests(), nullptr);
    dcard->update_disted_dcard_manifests(std::make_shared<const std::set<std::string>>(std::set<std::string>{"chart"}));
    ASSERT_NE(dcard->disted_dcard_manifests(), nullptr);
    EXPECT_EQ(*dcard->disted_dcard_manifests(), (std::set<std::string>{"chart"}));
}

TEST(FsRenderExtensions, ExternalFolderMadeOnce) {
    Site site;
    ASSERT_TRUE(site.runtime);
    const auto first = site.extensions()->assets_external_dir();
    ASSERT_TRUE(first) << first.error().display_chain();
    EXPECT_EQ(*first, (site.assets() / "external").string());
    EXPECT_TRUE(fs::is_directory(*first));
    // The marker file would vanish if the second call emptied or recreated the folder.
    std::ofstream(fs::path(*first) / "kept") << "x";
    EXPECT_EQ(site.extensions()->assets_external_dir().value_or(""), *first);
    EXPECT_TRUE(fs::exists(fs::path(*first) / "kept"));
}

TEST(FsRenderExtensions, ThemeAssetsFolder) {
    Site site;
    ASSERT_TRUE(site.runtime);
    // The folder is looked up at each call: it is absent here, and once created it is found
    // without a new runtime.
    EXPECT_EQ(site.extensions()->theme_assets_dir(), std::nullopt);
    site.dir.mkdir("__vantle/theme/t/assets");
    EXPECT_EQ(site.extensions()->theme_assets_dir(), (site.dir / "__vantle/theme/t/assets").string());
}

TEST(FsRenderExtensions, RuntimeRecordsAfterTheRuntimeIsGone) {
    Site site;
    ASSERT_TRUE(site.runtime);
    // These copies have to be taken before the reset, because the accessors of Site go through the
    // runtime. They keep the engine and its hosts alive without it.
    const std::shared_ptr<PublishEngine> engine = site.engine();
    const auto js = *engine->js_media_host();
    const auto dcard = *engine->dcard_host();
    site.runtime.reset();
    const auto dimension = js->js_media_dimension(vexa::Args());
    ASSERT_FALSE(dimension);
    EXPECT_EQ(dimension.error().display_chain(), "PublishRuntime not available for media_dimension");
    // With the runtime gone the update is dropped without an error. Had the set been stored, the
    // next line would get a pointer to an empty set and not null.
    dcard->update_disted_dcard_manifests(std::make_shared<const std::set<std::string>>());
    EXPECT_EQ(dcard->disted_dcard_manifests(), nullptr);
    // Functions that need only the engine keep working.
    site.dir.write("pic.png", *base::image::encode_png(base::image::Image{2, 2, 3, std::string(12, '\x10')}));
    vexa::Args args;
    args.set("file", base::json::Value("pic.png"));
    // The origin page is only a name here; no a.md is written, and the call works all the same.
    args.set("__origin_path", base::json::Value("/a.md"));
    const auto media = js->js_media(engine, args);
    ASSERT_TRUE(media) << media.error().display_chain();
    ASSERT_TRUE(media->is_string());
    EXPECT_TRUE(media->as_string().starts_with("/assets/media/")) << media->as_string();
    const auto missing = js->js_media(engine, vexa::Args());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display_chain(), "required file parameter");
}

}  // namespace fs_render_extensions_test
