/*
 * Checks the asset resolver inside an assembled runtime rather than alone. A site fixture builds a
 * work folder, starts the runtime over it and indexes two notes; tests then write manifests,
 * pictures or static files into that folder and question the resolver that the engine holds. These
 * files arrive after start-up, so the answers depend on what is on disk at the time of the call.
 */
#include "vantle_publish/assets_resolver/fs_asset_resolver.hpp"

#include <gtest/gtest.h>

#include "base/image/image.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace assets_resolver_test {

using vantle_publish::assets_resolver::FsAssetResolver;
using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish::serve::ServeArgs;
namespace fs = std::filesystem;

// A work folder with a theme "t" and two indexed notes; the runtime assembled over it.
struct Site {
    test_support::TempDir dir;
    std::shared_ptr<PublishRuntime> runtime;

    Site() {
        dir.mkdir("__vantle/theme/t/templates");
        ServeArgs args;
        args.work_dir = dir.str();
        args.theme = "t";
        auto made = PublishRuntime::from_filesystem(args);
        EXPECT_TRUE(made) << made.error().display_chain();
        // An ASSERT cannot stand in a constructor, so a failure leaves runtime null and each test
        // checks it before use.
        if (!made) return;
        runtime = *made;
        for (const char* path : {"/notes/a.md", "/notes/b.md"}) {
            dir.write(std::string(path).substr(1), "text\n");
            runtime->index()->upsert_post(vantle_publish_core::test::note(path), {});
        }
    }
    std::shared_ptr<FsAssetResolver> resolver() const {
        return std::dynamic_pointer_cast<FsAssetResolver>(*runtime->engine()->assets());
    }
};

TEST(FsAssetResolver, InstalledWithTheSiteAssetPrefix) {
    Site site;
    ASSERT_TRUE(site.runtime);
    ASSERT_TRUE(site.resolver());
    EXPECT_EQ(site.resolver()->asset_url_prefix(), "/");
    EXPECT_EQ(site.resolver()->resolve_media_url("a.png"), std::nullopt);
}

TEST(FsAssetResolver, DcardManifests) {
    Site site;
    ASSERT_TRUE(site.runtime);
    const auto resolver = site.resolver();
    const std::string tpls = (site.dir / "__vantle/theme/t/templates").string();
    site.dir.write("__vantle/theme/t/templates/chart.dcard.yaml", "js: [chart.js]\ncss: [chart.css]\n");
    // The bare name and the full file name lead to the same manifest, and both report the bare
    // name.
    for (const char* name : {"chart", "chart.dcard.yaml"}) {
        const auto manifest = resolver->find_dcard_manifest(name);
        ASSERT_TRUE(manifest) << name;
        EXPECT_EQ(manifest->name, "chart");
        EXPECT_EQ(manifest->js, (std::vector<std::string>{"chart.js"}));
        EXPECT_EQ(manifest->css, (std::vector<std::string>{"chart.css"}));
        EXPECT_EQ(manifest->manifest_base_dir, tpls);
    }
    // Unknown keys are accepted; an empty file, a scalar or numbers where a list of strings is
    // due, a repeated key, broken YAML and a top-level list all give no manifest.
    struct Case {
        std::string text;
        bool loads;
    } cases[] = {
        {"js: [a.js]\n", true},        {"js: [a.js]\nextra: 1\n", true}, {"", false},
        {"js: a.js\n", false},         {"js: [1, 2]\n", false},          {"js: [a]\njs: [b]\n", false},
        {"js: [a\n", false},           {"- a\n", false},
    };
    for (const auto& c : cases) {
        // One file is rewritten for each case, so a manifest remembered from the first lookup
        // would fail the third case, the empty file.
        site.dir.write("__vantle/theme/t/templates/card.dcard.yaml", c.text);
        const auto manifest = resolver->find_dcard_manifest("card");
        EXPECT_EQ(manifest.has_value(), c.loads) << c.text;
        if (manifest && c.text == "js: [a.js]\n") {
            // A key left out stays nullopt instead of becoming an empty list.
            EXPECT_EQ(manifest->css, std::nullopt);
        }
    }
    // The file is found under its doubled ending, while the reported name loses both:
    // a.dcard.yaml.dcard.yaml becomes a.
    site.dir.write("__vantle/theme/t/templates/a.dcard.yaml.dcard.yaml", "css: [a.css]\n");
    const auto doubled = resolver->find_dcard_manifest("a.dcard.yaml.dcard.yaml");
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->name, "a");
    EXPECT_EQ(resolver->find_dcard_manifest("missing"), std::nullopt);
}

TEST(FsAssetResolver, OriginForms) {
    Site site;
    ASSERT_TRUE(site.runtime);
    const auto resolver = site.resolver();
    // The fallbacks "?" and "none" differ, so two failed lookups cannot compare equal.
    const std::string url = site.runtime->index()->get_post_url("/notes/b.md").value_or("?");
    EXPECT_EQ(resolver->resolve_inner_link("/notes/a.md", "./b.md").value_or("none"), url);
    EXPECT_EQ(resolver->resolve_inner_link("//notes/a.md", "./b.md").value_or("none"), url);
    // A relative origin is a file path of the process, not of the site.
    EXPECT_FALSE(resolver->resolve_inner_link("notes/a.md", "./b.md"));
    const auto target = resolver->resolve_inner_link_target("/notes/a.md", "b");
    ASSERT_TRUE(target && *target);
    EXPECT_EQ((*target)->logical_path, "/notes/b.md");
}

TEST(FsAssetResolver, MediaBesideTheNote) {
    Site site;
    ASSERT_TRUE(site.runtime);
    const auto resolver = site.resolver();
    // Twelve bytes fill 2 x 2 pixels of 3 channels.
    const std::string png = *base::image::encode_png(base::image::Image{2, 2, 3, std::string(12, '\x40')});
    site.dir.write("notes/a.png", png);
    // The picture lies beside the work folder and really exists, so refusing the link to it cannot
    // be due to a missing file; the folder's name in it keeps runs apart.
    site.dir.write("../secret-" + site.dir.path().filename().string() + ".png", png);
    fs::create_symlink(site.dir.path().parent_path() / ("secret-" + site.dir.path().filename().string() + ".png"),
                       site.dir / "notes/out.png");
    const auto media = resolver->resolve_inner_link("/notes/a.md", "a.png");
    ASSERT_TRUE(media && *media) << (media ? "no url" : media.error().format_message());
    EXPECT_TRUE((*media)->starts_with("/assets/media/")) << **media;
    EXPECT_TRUE((*media)->ends_with(".png")) << **media;
    // Removing the 8 characters of "/assets/" leaves "media/...", the place of the copy below the
    // dist assets folder.
    std::string copy = (*media)->substr(std::string_view("/assets/").size());
    EXPECT_EQ(site.dir.read("__vantle/dist/assets/" + copy), png);
    // A missing file, a link leading out and a climbing path all give an error that names the link
    // as written.
    for (const char* unresolved : {"b.png", "out.png", "../../etc/passwd"}) {
        const auto none = resolver->resolve_inner_link("/notes/a.md", unresolved);
        ASSERT_FALSE(none) << unresolved;
        EXPECT_NE(none.error().format_message().find(unresolved), std::string::npos) << none.error().format_message();
    }
    fs::remove(site.dir.path().parent_path() / ("secret-" + site.dir.path().filename().string() + ".png"));
}

TEST(FsAssetResolver, StaticAssets) {
    Site site;
    ASSERT_TRUE(site.runtime);
    const auto resolver = site.resolver();
    site.dir.write("__vantle/dist/assets/app.css", "a{}");
    site.dir.write("__vantle/dist/assets/blob.zzunknown", "x");
    const auto css = resolver->resolve_static_asset("/assets/app.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->request_path, "/assets/app.css");
    EXPECT_EQ(css->mime_type, "text/css");
    // The leading slash may be left out, and an unknown ending falls back to the generic byte
    // type.
    const auto blob = resolver->resolve_static_asset("assets/blob.zzunknown");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->mime_type, "application/octet-stream");
    EXPECT_EQ(resolver->resolve_static_asset("/other/app.css"), std::nullopt);
}

TEST(FsAssetResolver, AnswersNothingOnceTheEngineIsGone) {
    Site site;
    ASSERT_TRUE(site.runtime);
    site.dir.write("__vantle/theme/t/templates/chart.dcard.yaml", "js: [chart.js]\n");
    const auto resolver = site.resolver();
    // The test's own pointer keeps the resolver alive past the runtime; the manifest is on disk,
    // so the empty answer comes from the lost engine and not from a missing file.
    site.runtime.reset();
    EXPECT_EQ(resolver->find_dcard_manifest("chart"), std::nullopt);
    EXPECT_FALSE(resolver->resolve_inner_link("/notes/a.md", "b"));
}

}  // namespace assets_resolver_test
