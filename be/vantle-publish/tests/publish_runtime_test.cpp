/*
 * Checks how serve settings turn into a site configuration, and how a publish runtime is assembled
 * from them, updated while it lives and freed. The tests point the settings at temporary folders,
 * build the runtime through open_runtime and look at the engine, index and settings it hands out.
 * Engine and index are shared with the runtime, so a change made through the runtime has to show
 * up in them. One test moves the process to another current folder and puts the old one back at
 * its end.
 */
#include "vantle_publish/publish_runtime.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine_factory.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish_core/testing/index_support.hpp"

namespace {

using vantle_publish::engine_factory::site_config_from_args;
using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish::serve::NotifyJob;
using vantle_publish::serve::ServeArgs;
namespace fs = std::filesystem;

ServeArgs settings_for(const fs::path& work) {
    ServeArgs args;
    args.work_dir = work.string();
    return args;
}

// A failed build is recorded as a non-fatal failure and turned into a null pointer, so callers
// need their own ASSERT_TRUE before they dereference the result.
std::shared_ptr<PublishRuntime> open_runtime(const ServeArgs& args) {
    auto runtime = PublishRuntime::from_filesystem(args);
    EXPECT_TRUE(runtime) << runtime.error().display_chain();
    return runtime ? *runtime : nullptr;
}

TEST(SiteConfig, FromSettings) {
    test_support::TempDir dir;
    struct Case {
        std::string base_prefix;
        std::optional<std::string> cdn_prefix;
        std::string base;
        std::string cdn;
    } cases[] = {
        {"", std::nullopt, "", "/"},
        {"/", std::nullopt, "/", "/"},
        {"docs/", std::nullopt, "/docs", "/docs/"},
        {"docs", "https://cdn.example/site", "/docs", "https://cdn.example/site/"},
    };
    // Without a CDN prefix the CDN side is the base prefix with one closing slash: docs/ gives
    // /docs and /docs/, while an empty base stays empty and still gives /. A given CDN prefix
    // takes its place and gains just the closing slash.
    for (const auto& c : cases) {
        ServeArgs args = settings_for(dir.path());
        args.base_prefix = c.base_prefix;
        args.cdn_prefix = c.cdn_prefix;
        const auto config = site_config_from_args(args, "/content");
        EXPECT_EQ(config->base_prefix, c.base) << c.base_prefix;
        EXPECT_EQ(config->cdn_prefix, c.cdn) << c.base_prefix;
        EXPECT_EQ(config->asset_base_url, c.cdn) << c.base_prefix;
    }

    ServeArgs args = settings_for(dir.path());
    args.lang = "en";
    args.lazy_img = true;
    args.soft_fail = true;
    args.ignore_dcard_errors = true;
    args.env_is_preview = false;
    const auto config = site_config_from_args(args, "/content");
    EXPECT_EQ(config->content_root, "/content");
    EXPECT_EQ(config->work_dir, dir.str());
    EXPECT_EQ(config->publish_version, "0.19.1");
    EXPECT_EQ(config->lang, "en");
    EXPECT_TRUE(config->lazy_img);
    EXPECT_TRUE(config->soft_fail);
    EXPECT_TRUE(config->ignore_dcard_errors);
    EXPECT_FALSE(config->preview);
    EXPECT_FALSE(config->allow_private_env);
    // Preview is on unless the settings turn it off, as args did above.
    EXPECT_TRUE(site_config_from_args(settings_for(dir.path()), "/c")->preview);
    // The highlighter's syntax packages come from the asset CDN the service was started with.
    args.asset_cdn = {.primary_base_url = "http://127.0.0.1:9", .fallback_base_url = "https://cdn.example"};
    EXPECT_EQ(site_config_from_args(args, "/c")->asset_cdn, args.asset_cdn);
    const auto runtime = open_runtime(args);
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->engine()->site()->asset_cdn, args.asset_cdn);
    runtime->sync_site_from_serve_args(args);
    EXPECT_EQ(runtime->engine()->site()->asset_cdn, args.asset_cdn);
    EXPECT_TRUE(site_config_from_args(settings_for(dir.path()), "/c")->allow_private_env);
}

TEST(PublishRuntime, WorkFolderThatIsNotUtf8) {
    test_support::TempDir dir;
    // The byte e9 on its own is not valid UTF-8. The configuration's strings carry U+FFFD (bytes
    // ef bf bd) in its place, while content_root() keeps the raw path, since the replaced text no
    // longer names the folder on disk.
    const fs::path work = dir.mkdir("caf\xe9");
    const auto runtime = open_runtime(settings_for(work));
    ASSERT_TRUE(runtime);
    const auto config = runtime->engine()->site();
    EXPECT_EQ(config->work_dir, dir.str() + "/caf\xef\xbf\xbd");
    EXPECT_EQ(config->content_root, dir.str() + "/caf\xef\xbf\xbd");
    EXPECT_EQ(runtime->content_root(), work);
}

TEST(PublishRuntime, Assembly) {
    test_support::TempDir dir;
    dir.write("en/notes/a.md", "# A\n");
    ServeArgs args = settings_for(dir.path());
    args.lang = "en";
    args.base_prefix = "docs";
    const auto runtime = open_runtime(args);
    ASSERT_TRUE(runtime);
    // The language names a subfolder of the work folder, so /notes/a.md read below is
    // en/notes/a.md on disk.
    EXPECT_EQ(runtime->content_root(), dir.path() / "en");
    EXPECT_EQ(*runtime->serve_args(), args);
    EXPECT_EQ(runtime->index()->load_snapshot()->base_prefix, "/docs");
    // The post is already on disk, yet the index is empty: assembly does not read posts into it.
    EXPECT_TRUE(runtime->index()->path_url_pairs().empty());
    EXPECT_EQ(runtime->engine()->index(), runtime->index());
    EXPECT_TRUE(runtime->engine()->page_renderer());
    EXPECT_EQ(runtime->engine()->content_reader()->read_markdown("/notes/a.md"), "# A\n");
    EXPECT_EQ(runtime->fs_sync(), nullptr);
    EXPECT_EQ(runtime->disted_items(), nullptr);
    runtime->update_disted_items({"chart"});
    EXPECT_EQ(*runtime->disted_items(), PublishRuntime::NameSet{"chart"});
}

TEST(PublishRuntime, ContentRootThatCannotBeDetermined) {
    // Taken while the current folder still exists, because it cannot be asked for once it is
    // removed.
    const fs::path cwd = fs::current_path();
    {
        test_support::TempDir dir;
        const fs::path gone = dir.mkdir("gone");
        ASSERT_EQ(::chdir(gone.c_str()), 0);
        fs::remove(gone);
        ServeArgs args;
        // A relative work folder needs the current folder to become absolute, and that is gone by
        // now, so the build must give an error.
        args.work_dir = "site";
        const auto runtime = PublishRuntime::from_filesystem(args);
        ASSERT_FALSE(runtime);
        EXPECT_EQ(runtime.error().message(), "resolve absolute path failed: site");
    }
    fs::current_path(cwd);
}

TEST(PublishRuntime, FreedWithItsLastHandle) {
    test_support::TempDir dir;
    auto runtime = open_runtime(settings_for(dir.path()));
    ASSERT_TRUE(runtime);
    runtime->update_parse_error(NotifyJob::ConfigParse, "bad");
    // Weak handles watch without owning. If the engine or the index held a strong handle back to
    // the runtime, the reset would free none of them and these would not expire.
    const std::weak_ptr<PublishRuntime> weak_runtime = runtime;
    const std::weak_ptr<PublishRuntime::Engine> weak_engine = runtime->engine();
    const std::weak_ptr<PublishRuntime::PostIndex> weak_index = runtime->index();
    runtime.reset();
    EXPECT_TRUE(weak_runtime.expired());
    EXPECT_TRUE(weak_engine.expired());
    EXPECT_TRUE(weak_index.expired());
}

TEST(PublishRuntime, SiteFollowsNewSettings) {
    test_support::TempDir dir;
    const auto runtime = open_runtime(settings_for(dir.path()));
    ASSERT_TRUE(runtime);
    runtime->index()->upsert_post(vantle_publish_core::test::note("/notes/a.md", "slug: a"), {});
    const auto url_of_a = [&] {
        for (const auto& [path, url] : runtime->index()->path_url_pairs())
            if (path == "/notes/a.md") return url;
        return std::string("(none)");
    };
    const std::string before = url_of_a();
    // Rules out that the prefix was there from the start, which would make the comparison after
    // the sync worthless.
    ASSERT_FALSE(before.starts_with("/docs/")) << before;
    const auto generation = runtime->index()->generation_value();

    ServeArgs next = settings_for(dir.path());
    next.base_prefix = "/docs/";
    next.lang = "fr";
    next.dist_dir = (dir.path() / "built").string();
    // Until the first sync both accessors give the same settings. Afterwards site_args() follows
    // the new ones, and serve_args() keeps those of the start with their empty base prefix.
    EXPECT_EQ(runtime->site_args(), runtime->serve_args());
    runtime->sync_site_from_serve_args(next);
    EXPECT_EQ(runtime->site_args()->dist_dir, next.dist_dir);
    const auto config = runtime->engine()->site();
    EXPECT_EQ(config->base_prefix, "/docs");
    EXPECT_EQ(config->lang, "fr");
    // The language is now fr, but the content root stays the one chosen at assembly and gets no fr
    // subfolder.
    EXPECT_EQ(config->content_root, dir.str());
    // The post is not upserted again: the sync reworks the URL already in the index, so /x would
    // become /docs/x, and the generation rises.
    EXPECT_EQ(url_of_a(), "/docs" + before);
    EXPECT_GT(runtime->index()->generation_value(), generation);
    EXPECT_EQ(runtime->serve_args()->base_prefix, "");
}

TEST(PublishRuntime, ParseErrorsReachTheEngine) {
    test_support::TempDir dir;
    const auto runtime = open_runtime(settings_for(dir.path()));
    ASSERT_TRUE(runtime);
    const auto& engine = *runtime->engine();

    // A post's parse error stays out of the engine's error page, while template and post fix
    // errors reach it.
    runtime->update_parse_error(NotifyJob::PostParse, "post");
    EXPECT_EQ(engine.parse_error_html(), std::nullopt);
    EXPECT_FALSE(runtime->has_error_report());

    runtime->update_parse_error(NotifyJob::TemplateParse, "tpl <b>");
    ASSERT_TRUE(engine.parse_error_html());
    EXPECT_NE(engine.parse_error_html()->find("<pre>tpl &lt;b&gt;</pre>"), std::string::npos);
    EXPECT_TRUE(runtime->has_error_report());

    runtime->update_parse_error(NotifyJob::TemplateParse, std::nullopt);
    EXPECT_EQ(engine.parse_error_html(), std::nullopt);
    EXPECT_FALSE(runtime->has_error_report());

    runtime->update_parse_error(NotifyJob::PostFixParse, "fix");
    EXPECT_TRUE(runtime->has_error_report());
    EXPECT_NE(engine.parse_error_html()->find("Post Fix Error:"), std::string::npos);
}

}  // namespace
