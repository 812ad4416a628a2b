/*
 * Runs theme loads against real temporary folders, an in-memory index and a recording host, then
 * checks the engine by rendering templates and reading its state. The tests cover which folder
 * wins for a shared template name, what a failed load leaves behind, and when images and
 * configuration take effect. Loading and applying are separate calls here, because several checks
 * concern the state between the two.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "vantle_publish_core/theme/manager.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::theme {
namespace {

using base::json::Value;

// Records the image releases asked for; fails them when told to.
class RecordingHost final : public host::ThemeHost {
public:
    base::Result<void> sync_assets_tree(std::string_view, std::string_view) const override { return {}; }
    base::Result<void> dist_img_assets(std::string_view scan, std::string_view img,
                                       std::string_view dist) const override {
        // Recorded before the refusal check, so a failed release is listed too.
        released.push_back(std::string(scan) + "|" + std::string(img) + "|" + std::string(dist));
        if (refuse) return base::err::fail("image release refused");
        return {};
    }
    bool refuse = false;
    // Mutable because the host's interface methods are const.
    mutable std::vector<std::string> released;
};

// Registers a `date` filter of its own, as the host's media setup does.
const types::VexaSetupHook hook_date = [](std::shared_ptr<engine::PublishEngine>,
                                           ::vexa::Vexa& te) -> base::Result<void> {
    // Returns a fixed text, so a rendered page shows which date filter was in effect.
    te.register_filter("date",
                       [](const Value&, const ::vexa::Args&) -> ::vexa::Result<Value> { return Value("hook date"); });
    return {};
};

// The engine, index and host are shared by the managers a test creates, so what one load stores or
// records is still there for the next.
class ThemeLoading : public ::testing::Test {
protected:
    void SetUp() override {
        // One page checks two registrations: the date filter on timestamp 0, which gives 1970 or
        // the hook's text, and has_post, which gives false as the index holds no posts.
        dir.write("theme/templates/page.html",
                  "theme page {{ 0 | date(format=\"%Y\") }} {{ has_post(path=\"/none.md\") }}");
        dir.write("theme/templates/hello.html", "{{ t(text=\"hello\") }}");
        dir.write("theme/templates/en.i18n.md", "# hello\n\nHello\n");
        // Same name as the theme's page, so rendering it shows which folder won.
        dir.write("extend/templates/page.html", "extension page");
        dir.write("extend/templates/extra.html", "extension extra");
        // Also in the extension templates, which are merged earlier and so win; card.html exists
        // only in this folder.
        dir.write("extend/dcard/extra.html", "dcard extra");
        dir.write("extend/dcard/card.html", "dcard card");
    }

    types::ThemeLoadSpec spec(bool extensions) const {
        types::ThemeLoadSpec s;
        s.host.dist_dir = (dir / "dist").string();
        s.theme_dir = (dir / "theme").string();
        s.tpls_dir = (dir / "theme/templates").string();
        s.manifest_dir = s.theme_dir;
        // The language pack file lies among the templates, so one folder serves both.
        s.i18n_dirs = {s.tpls_dir};
        if (extensions) {
            s.extend_templates_dir = (dir / "extend/templates").string();
            s.extend_dcard_dir = (dir / "extend/dcard").string();
        }
        return s;
    }

    // The bundle starts empty, as the manager requires; every manager gets the hook and the shared
    // host.
    manager::ThemeManager manager_for(types::ThemeLoadSpec s) const {
        return manager::ThemeManager{std::move(s), std::nullopt, host,
                                     std::make_shared<const types::VexaSetupHook>(hook_date)};
    }

    // Failures come back as text starting with "error: ", so a table row can expect a missing
    // template just as it expects a page.
    std::string render(const std::string& name) const {
        auto te = engine->must_te();
        if (!te) return "error: " + te.error().display_chain();
        ::vexa::Context context;
        // Selects the language the t function answers in.
        context.insert("__lang", Value("en"));
        auto out = (*te)->render(name, context);
        return out ? *out : "error: " + out.error().display_chain();
    }

    test_support::TempDir dir;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<memory_index::index::MemoryPostIndex> index =
        std::make_shared<memory_index::index::MemoryPostIndex>("");
    std::shared_ptr<engine::PublishEngine> engine =
        std::make_shared<engine::PublishEngine>(index, nullptr, std::make_shared<const site::SiteConfig>());
};

// Both rows use the same engine, so the second also shows that applying a bundle replaces the
// template set: extra.html and card.html from the first row can no longer be rendered.
TEST_F(ThemeLoading, ThemeTemplatesWinAndTheDateFilterDependsOnExtensionFolders) {
    struct Case {
        bool extensions;
        std::string page, extra, card;
    } cases[] = {
        {true, "theme page 1970 false", "extension extra", "dcard card"},
        {false, "theme page hook date false", "error: ", "error: "},
    };
    for (const auto& c : cases) {
        auto manager = manager_for(spec(c.extensions));
        test_log::Capture log;
        auto loaded = manager.load(engine);
        ASSERT_TRUE(loaded) << loaded.error().display_chain();
        std::vector<std::string> messages;
        for (const auto& e : log.events()) {
            if (e.target == "vantle_publish_core::theme::loader") messages.push_back(e.message);
        }
        // Three lines come from each load: the two folders and the final count. The extension
        // templates add one, the dcard folder two, which makes six.
        ASSERT_EQ(messages.size(), c.extensions ? 6u : 3u);
        EXPECT_EQ(messages.front(), "templates dir: " + (dir / "theme/templates").string());
        // Four names are page, hello, extra and card, the duplicates counted once; without
        // extensions only page and hello remain. The order of the names is left open.
        EXPECT_TRUE(messages.back().starts_with(c.extensions ? "templates loaded, count: 4, names: [\""
                                                             : "templates loaded, count: 2, names: [\""))
            << messages.back();
        if (c.extensions) {
            EXPECT_EQ(messages[3], "load extend dcard from: " + (dir / "extend/dcard").string());
            EXPECT_NE(messages[2].find("\"extra.html\""), std::string::npos) << messages[2];
        }
        manager.apply_to_engine(*engine);
        EXPECT_EQ(render("page.html"), c.page);
        // Compares only the beginning, since the error text after the prefix is not fixed here.
        EXPECT_TRUE(render("extra.html").starts_with(c.extra)) << render("extra.html");
        EXPECT_TRUE(render("card.html").starts_with(c.card)) << render("card.html");
        EXPECT_EQ(render("hello.html"), "Hello");
        const engine::TemplateRoots roots{
            (dir / "theme").string(), (dir / "theme/templates").string(),
            c.extensions ? std::optional<std::string>((dir / "extend/templates").string()) : std::nullopt};
        EXPECT_EQ(*engine->template_roots(), roots);
    }
    // No image folder was set in either row, so the host was not asked to release anything.
    EXPECT_TRUE(host->released.empty());
}

TEST_F(ThemeLoading, AFailedLoadKeepsTheOldBundleButPublishesTheNewLanguagePacks) {
    auto manager = manager_for(spec(true));
    ASSERT_TRUE(manager.load(engine));
    manager.apply_to_engine(*engine);
    // Holding the pointer lets the checks below tell the same packs from equal ones.
    const auto first_packs = engine->lang_bundle();
    dir.write("theme/templates/en.i18n.md", "# hello\n\nHi\n");
    // An if without a condition does not parse, so the load fails after the changed language file
    // has been read and stored.
    dir.write("theme/templates/broken.html", "{% if %}");
    const std::uint64_t generation = engine->config_generation();
    auto failed = manager.load(engine);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display_chain().find("broken.html"), std::string::npos) << failed.error().display_chain();
    // The manager and the engine now differ: the bundle has the old packs, the engine the new
    // ones.
    EXPECT_EQ(manager.bundle->lang_bundle, first_packs);
    EXPECT_NE(engine->lang_bundle(), first_packs);
    EXPECT_EQ(engine->lang_bundle()->text("hello", "en").value_or(""), "Hi");
    EXPECT_GT(engine->config_generation(), generation);
    // The engine's templates change only on applying, so the page from the first load still
    // renders.
    EXPECT_EQ(render("page.html"), "theme page 1970 false");
    // Applying again hands the engine the earlier bundle, language packs included.
    manager.apply_to_engine(*engine);
    EXPECT_EQ(engine->lang_bundle(), first_packs);
    EXPECT_EQ(render("hello.html"), "Hello");
}

TEST_F(ThemeLoading, ImagesConfigurationAndAFreshManager) {
    auto fresh = manager_for(spec(false));
    // Without a bundle this returns at once, so the generation stays at 0.
    fresh.apply_to_engine(*engine);
    EXPECT_FALSE(engine->template_holder());
    EXPECT_EQ(engine->config_generation(), 0u);

    auto with_images = spec(false);
    with_images.tpl_img_dir = (dir / "theme/templates").string();
    host->refuse = true;
    test_log::Capture log;
    auto refused = manager_for(with_images).load(engine);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display_chain(), "image release refused");
    // The release is the first step, so neither a log line nor a language pack exists after its
    // refusal.
    EXPECT_TRUE(log.events().empty());
    EXPECT_FALSE(engine->lang_bundle());
    // Scan folder, image folder and dist folder, in that order; the templates are scanned for
    // references.
    EXPECT_EQ(host->released, (std::vector<std::string>{with_images.tpls_dir + "|" + *with_images.tpl_img_dir + "|" +
                                                        with_images.host.dist_dir}));

    host->refuse = false;
    auto configured = with_images;
    configured.theme_config_yaml = "name: t\nversion: 1.0.0\nrepository: r\n";
    auto manager = manager_for(configured);
    ASSERT_TRUE(manager.load(engine));
    manager.apply_to_engine(*engine);
    ASSERT_TRUE(engine->theme_config());
    EXPECT_EQ(engine->theme_config()->name, "t");
    // Without configuration text the engine keeps the one it has.
    auto plain = manager_for(spec(false));
    // This load succeeds with an empty configuration, and applying it then skips the setter.
    ASSERT_TRUE(plain.load(engine));
    EXPECT_FALSE(plain.bundle->theme_config);
    plain.apply_to_engine(*engine);
    EXPECT_EQ(engine->theme_config()->name, "t");

    // The list is never closed, so parsing fails; the same spec loaded above with valid text.
    configured.theme_config_yaml = "name: [";
    EXPECT_FALSE(manager_for(configured).load(engine));
}

}  // namespace
}  // namespace vantle_publish_core::theme
